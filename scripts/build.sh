#!/usr/bin/env bash
# Installs what the build needs and builds the tree.
#   scripts/build.sh [--sanitize] [--fuzz]
# Normal build: build/; with --sanitize: build-asan/ (AddressSanitizer and
# UndefinedBehaviorSanitizer); with --fuzz: build-fuzz/ (clang, libFuzzer targets).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"

dir="$root/build"
args=()
case "${1:-}" in
  --sanitize) dir="$root/build-asan"; args=(-DPX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
  --fuzz) dir="$root/build-fuzz"; args=(-DPX_FUZZ=ON -DPX_TESTS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  "") ;;
  *) echo "usage: scripts/build.sh [--sanitize|--fuzz]" >&2; exit 2 ;;
esac

jobs="${PX_JOBS:-$(nproc)}"
cmake -S "$root" -B "$dir" "${args[@]}" >/dev/null
cmake --build "$dir" -j"$jobs"
