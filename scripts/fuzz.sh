#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs every one of them for a bounded
# time, in parallel, each with a bounded memory, on a corpus seeded afresh from
# movies that `pxflatten make` authors and from tiles, pictures, images and
# settings containers that px_fuzz_seeds makes.
#   scripts/fuzz.sh [SECONDS per target, default 60]
# Environment:
#   PX_FUZZ_CORES    cores to use at most (default 8); a target runs when its workers fit
#   PX_FUZZ_WORKERS  fuzzing processes per target: a number for all, or
#                    "name=N name=N ..." (others 1); more than 1 runs libFuzzer's fork mode
#   PX_FUZZ_RUNS     also stop a target after this many executions (all its workers together)
#   PX_FUZZ_RSS_MB   memory limit of each process (default 2048)
#   PX_FUZZ_TARGETS  names, to run only some;  PX_FUZZ_NO_BUILD=1: use the fuzz build as it is
#   PX_FUZZ_DIR      the fuzz build to use with PX_FUZZ_NO_BUILD (default build-fuzz/)
#   PX_FUZZ_KEEP_GOING=1  a campaign: every target in fork mode goes on past a
#                    failure (keeping each failing input), so one finding does
#                    not end its run; the status still reports it
# The inputs kept in fuzz/regressions/<target>/ are replayed first, each once.
# Exit status 1, with the tail of the log, when one of them fails again or a
# target finds a failure (a crash, a leak, a timeout or running out of memory:
# every input it keeps in build-fuzz/artifacts/).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
cores="${PX_FUZZ_CORES:-8}"
runs="${PX_FUZZ_RUNS:-0}"
rss="${PX_FUZZ_RSS_MB:-2048}"
build="$root/build-fuzz"
if [ "${PX_FUZZ_NO_BUILD:-0}" = 1 ]; then build="${PX_FUZZ_DIR:-$build}"; else bash "$root/scripts/build.sh" --fuzz; fi
bin="$build/bin"

# ---- Seeds: generated at run time, so the repository stays small ----
seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds/movies"
make_movie() {  # NAME KIND [options...]
  local name="$1"; shift
  "$bin/pxflatten" make "$@" "$seeds/movies/$name.mov" >/dev/null 2>&1 ||
    "$bin/pxflatten" make "$1" "$seeds/movies/$name.mov" "${@:2}" >/dev/null
}
small_pano2=(--size 128x32 --tiles 4x1)
small_pano1=(--size 32x128 --tiles 1x4)
small_obj=(--columns 3 --rows 2 --view-size 16x12)
make_movie vrp2 vrp2 "${small_pano2[@]}"
make_movie vrp2-raw vrp2 "${small_pano2[@]}" --codec raw --hot-spots --sound
make_movie vrp2-grid vrp2 --size 64x64 --tiles 2x2 --hot-spots
make_movie vrp1 vrp1 "${small_pano1[@]}"
make_movie vrp1-sound vrp1 "${small_pano1[@]}" --hot-spots --sound --codec raw
make_movie vro2 vro2 "${small_obj[@]}"
make_movie vro2-states vro2 "${small_obj[@]}" --view-states 2 --frames-per-view 2 --hot-spots
make_movie vro1 vro1 "${small_obj[@]}"
make_movie vro1-raw vro1 "${small_obj[@]}" --codec raw
make_movie vrm2 vrm2 "${small_pano2[@]}" --nodes 2
make_movie vrm1 vrm1 "${small_pano1[@]}" --nodes 2
for variant in disabled-world extra-node-sample hot-spot-index-zero no-navg no-ctyp reference-atoms; do
  # Each variant on a kind it fits (make refuses the others).
  case "$variant" in no-navg) kind=vro1; opts=("${small_obj[@]}") ;; no-ctyp) kind=vrp1; opts=("${small_pano1[@]}") ;;
    reference-atoms) kind=vro2; opts=("${small_obj[@]}") ;;
    hot-spot-index-zero) kind=vrp2; opts=("${small_pano2[@]}" --hot-spots) ;; *) kind=vrp2; opts=("${small_pano2[@]}") ;; esac
  make_movie "$kind-$variant" "$kind" "${opts[@]}" --test-variant "$variant"
done
make_movie vro2-sound vro2 "${small_obj[@]}" --test-variant sound-in-object
"$bin/px_fuzz_seeds" "$seeds"
mkdir -p "$seeds/movie_reader" "$seeds/flatten"
for movie in "$seeds"/movies/*.mov; do
  name="$(basename "$movie" .mov)"
  cp "$movie" "$seeds/movie_reader/$name"
  # flatten: mode, k (2 bytes), options, then the movie (see fuzz/flatten.cpp).
  for prefix in '\x00\x00\x00\x01' '\x01\x00\x03\x1f' '\x03\x00\x07\x0b' '\x04\x00\x02\x05'; do
    { printf "$prefix"; cat "$movie"; } >"$seeds/flatten/$name-${prefix//\\x/}"
  done
done

# ---- Replays: every input once kept as a reproducer runs first, each once ----
status=0
for regressions in "$root"/fuzz/regressions/*/; do
  name="$(basename "$regressions")"
  [ -x "$bin/fuzz_$name" ] || continue
  inputs=("$regressions"*)
  [ -e "${inputs[0]}" ] || continue
  if ! "$bin/fuzz_$name" -rss_limit_mb="$rss" -timeout=25 "${inputs[@]}" >"$build/replay-$name.log" 2>&1; then
    echo "fuzz: a kept reproducer of fuzz_$name fails again (log: $build/replay-$name.log):"
    tail -30 "$build/replay-$name.log"
    status=1
  fi
done
echo "fuzz: replayed the kept reproducers of $(ls -d "$root"/fuzz/regressions/*/ | wc -l) targets"

# ---- Runs ----
rm -rf "$build/artifacts"
mkdir -p "$build/logs" "$build/corpus"
workers_of() {  # NAME
  local spec="${PX_FUZZ_WORKERS:-1}" item
  if [[ "$spec" =~ ^[0-9]+$ ]]; then echo "$spec"; return; fi
  for item in $spec; do [ "${item%%=*}" = "$1" ] && { echo "${item#*=}"; return; }; done
  echo 1
}
# The slow targets first, so that the fast ones fill the cores they leave.
targets=()
for name in flatten preview_tiles image_import pictures settings_container movie_reader atom_container; do
  [ -x "$bin/fuzz_$name" ] && targets+=("$name")
done
for target in "$bin"/fuzz_*; do
  name="$(basename "$target")"; name="${name#fuzz_}"
  [[ " ${targets[*]} " == *" $name "* ]] || targets+=("$name")
done
if [ -n "${PX_FUZZ_TARGETS:-}" ]; then
  chosen=()
  for name in "${targets[@]}"; do [[ " $PX_FUZZ_TARGETS " == *" $name "* ]] && chosen+=("$name"); done
  targets=("${chosen[@]}")
fi

run_target() {  # NAME WORKERS
  local name="$1" workers="$2" corpus="$build/corpus/$1" log="$build/logs/$1.log"
  local dirs=("$corpus")
  mkdir -p "$corpus" "$build/artifacts/$name"
  [ -d "$seeds/$name" ] && dirs+=("$seeds/$name")
  [ -d "$root/fuzz/seeds/$name" ] && dirs+=("$root/fuzz/seeds/$name")
  [ -d "$root/fuzz/regressions/$name" ] && dirs+=("$root/fuzz/regressions/$name")
  local mode=()
  if [ "${PX_FUZZ_KEEP_GOING:-0}" = 1 ]; then
    mode+=(-fork="$workers" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1)
  elif [ "$workers" -gt 1 ]; then
    mode+=(-fork="$workers")
  fi
  [ "$runs" -gt 0 ] && mode+=(-runs="$runs")
  # A hung process is ended two minutes past its time.
  timeout --kill-after=30 $(( seconds + 120 )) \
    "$bin/fuzz_$name" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb="$rss" -timeout=25 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$name/" "${mode[@]}" "${dirs[@]}" \
      >"$log" 2>&1
}

declare -A cores_of=() name_of=()
busy=0
reap() {  # waits for one run to end and reports it
  local pid rc=0
  wait -n -p pid "${!name_of[@]}" || rc=$?
  local name="${name_of[$pid]}"
  busy=$(( busy - cores_of[$pid] ))
  unset "name_of[$pid]" "cores_of[$pid]"
  if [ "$rc" -ne 0 ] || [ -n "$(ls -A "$build/artifacts/$name")" ]; then
    echo "fuzz: fuzz_$name found a failure (status $rc, log: $build/logs/$name.log, inputs: $build/artifacts/$name):"
    tail -40 "$build/logs/$name.log"
    status=1
  fi
}
echo "fuzz: ${#targets[@]} targets, ${seconds}s each, on at most $cores cores"
for name in "${targets[@]}"; do
  w="$(workers_of "$name")"
  [ "$w" -gt "$cores" ] && w="$cores"
  while [ $(( busy + w )) -gt "$cores" ]; do reap; done
  run_target "$name" "$w" &
  name_of[$!]="$name"; cores_of[$!]="$w"; busy=$(( busy + w ))
done
while [ "${#name_of[@]}" -gt 0 ]; do reap; done

# ---- Summary: executions per target ----
for name in "${targets[@]}"; do
  log="$build/logs/$name.log"
  # Fork mode reports the total as "#N:" lines; a single process its final stats.
  done_runs="$(grep -ao '^#[0-9]*: ' "$log" | tail -1 | tr -dc '0-9' || true)"
  [ -n "$done_runs" ] || done_runs="$(grep -ao 'stat::number_of_executed_units: *[0-9]*' "$log" | awk '{print $2}' | tail -1 || true)"
  printf 'fuzz: %-20s %12s executions, corpus %s files\n' "$name" "${done_runs:-0}" "$(ls "$build/corpus/$name" | wc -l)"
done
exit $status
