#!/usr/bin/env bash
# The line coverage of the product (movara/ and plugin/, not tests or fuzz
# targets) that the fuzz corpora reach: builds build-cov/ with clang's source
# coverage, replays every target's corpus (build-fuzz/corpus/<name>, its
# generated seeds and the kept regressions) and prints `llvm-cov report`.
#   scripts/fuzz_coverage.sh        (after scripts/fuzz.sh has made the corpora)
# The per-file report is kept in build-cov/coverage.txt.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-cov"
fuzz="$root/build-fuzz"
bash "$root/scripts/build.sh" --coverage
profdata="$(command -v llvm-profdata-14 || command -v llvm-profdata)"
cov="$(command -v llvm-cov-14 || command -v llvm-cov)"

rm -rf "$build/profiles"
mkdir -p "$build/profiles"
for replay in "$build"/bin/fuzz_replay_*; do
  name="$(basename "$replay")"; name="${name#fuzz_replay_}"
  dirs=()
  for dir in "$fuzz/corpus/$name" "$fuzz/seeds/$name" "$root/fuzz/seeds/$name" "$root/fuzz/regressions/$name"; do
    [ -d "$dir" ] && dirs+=("$dir")
  done
  [ "${#dirs[@]}" -gt 0 ] || { echo "coverage: no corpus for $name (run scripts/fuzz.sh first)" >&2; continue; }
  # %m: one profile per instrumented module (the executable, Movara.mvs, the plug-in).
  LLVM_PROFILE_FILE="$build/profiles/$name-%m.profraw" timeout 1800 "$replay" "${dirs[@]}" >/dev/null 2>&1 ||
    echo "coverage: the replay of $name ended with status $?" >&2
done
"$profdata" merge -sparse "$build"/profiles/*.profraw -o "$build/fuzz.profdata"

objects=("$build/bin/Movara.mvs" -object "$build/bin/PanovexFlattener.mvx")
for replay in "$build"/bin/fuzz_replay_*; do objects+=(-object "$replay"); done
"$cov" report "${objects[@]}" -instr-profile="$build/fuzz.profdata" "$root/movara" "$root/plugin" \
  >"$build/coverage.txt"
echo "coverage of the product (movara/, plugin/) by the fuzz corpora; per file: $build/coverage.txt"
# Per area, then the total.
awk -v root="$root/" '
  /^(\/|[a-z])/ && $1 != "Filename" && $1 != "TOTAL" {
    f = $1; sub(root, "", f); n = split(f, p, "/"); area = p[1] "/" (n > 2 ? p[2] : "");
    lines[area] += $8; missed[area] += $9 }
  $1 == "TOTAL" { total = $0 }
  END {
    for (a in lines) printf "  %-24s %6d lines  %6.1f%% covered\n", a, lines[a], 100 * (lines[a] - missed[a]) / lines[a]
    print total }' "$build/coverage.txt" | sort
