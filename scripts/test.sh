#!/usr/bin/env bash
# Installs the test tools, builds the tree with its tests, checks the code's
# style (scripts/check_style.sh) and runs the tests.
#   scripts/test.sh [--sanitize]
# Under --sanitize the browser tests are left out: they drive Chromium against
# the same C++ the other tests cover, and run in the plain build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh" "${@:---tests}"
bash "$root/scripts/check_style.sh"
dir="$root/build"
only=()
if [ "${1:-}" = "--sanitize" ]; then
  dir="$root/build-asan"
  only=(--label-exclude browser)
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi
ctest --test-dir "$dir" --output-on-failure -j"${PX_JOBS:-$(nproc)}" --timeout 600 "${only[@]}"
