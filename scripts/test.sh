#!/usr/bin/env bash
# Installs the test tools, builds the tree with its tests, checks the code's
# style (scripts/check_style.sh) and runs the tests.
#   scripts/test.sh [--sanitize]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh" "${@:---tests}"
bash "$root/scripts/check_style.sh"
dir="$root/build"
if [ "${1:-}" = "--sanitize" ]; then
  dir="$root/build-asan"
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi
ctest --test-dir "$dir" --output-on-failure -j"${PX_JOBS:-$(nproc)}" --timeout 600
