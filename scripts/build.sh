#!/usr/bin/env bash
# Installs what the build needs and builds the tree, printing a short summary
# (the whole compiler output goes to <build dir>/build.log).
#   scripts/build.sh [--tests|--sanitize|--release|--fuzz|--coverage]
# Normal build: build/ (with the tests when GoogleTest is installed; --tests
# installs the test tools first); --sanitize: build-asan/ (AddressSanitizer and
# UndefinedBehaviorSanitizer); --release: build-rel/ (-O2 as a packager builds,
# with the tests; any compiler warning fails it); --fuzz: build-fuzz/ (clang, libFuzzer targets);
# --coverage: build-cov/ (clang source coverage, the fuzz replays).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

dir="$root/build"
args=()
setup=()
case "${1:-}" in
  --tests) setup=(--tests) ;;
  --sanitize) setup=(--tests); dir="$root/build-asan"; args=(-DPX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
  --release) setup=(--tests); dir="$root/build-rel"; args=(-DCMAKE_BUILD_TYPE=Release) ;;
  --fuzz) setup=(--fuzz); dir="$root/build-fuzz"; args=(-DPX_FUZZ=ON -DPX_TESTS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  --coverage) setup=(--fuzz); dir="$root/build-cov"
    args=(-DPX_COVERAGE=ON -DPX_TESTS=OFF -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  "") ;;
  *) echo "usage: scripts/build.sh [--tests|--sanitize|--release|--fuzz|--coverage]" >&2; exit 2 ;;
esac
bash "$root/scripts/setup.sh" "${setup[@]}"

# PX_JOBS, else the cores up to 8 (the machine is shared).
jobs="${PX_JOBS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}"
mkdir -p "$dir"
log="$dir/build.log"
if ! cmake -S "$root" -B "$dir" "${args[@]}" >"$log" 2>&1; then
  echo "build: configuring failed:"; tail -30 "$log"; exit 1
fi
grep -h "^-- pxflatten:" "$log" | sed 's/^-- /build: /' || true
echo "build: compiling with $jobs jobs into $dir (log: $log)"
status=0
cmake --build "$dir" -j"$jobs" >>"$log" 2>&1 || status=$?
warnings=$(grep -c "warning:" "$log" || true)
if [ "$status" -ne 0 ]; then
  echo "build: FAILED; the errors:"
  grep -E "error|Error" "$log" | grep -v "^gmake" | head -40
  exit "$status"
fi
targets=$(grep -c "Built target" "$log" || true)
echo "build: done, $targets targets, $warnings compiler warnings"
if [ "$warnings" -ne 0 ]; then
  grep "warning:" "$log" | sort -u | head -20
  if [ "${1:-}" = "--release" ]; then echo "build: the release build must have no warnings"; exit 1; fi
fi
