#!/usr/bin/env bash
# Preview benchmark: the preview builder beside ffmpeg decoding the same 24
# JPEG tiles, in one run. Not part of the test run.
#
#   bench/preview_build.sh [BIN_DIR] [RUNS]      (default: build/bin, 5)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:-$root/build/bin}"
runs="${2:-5}"
[ -x "$bin/bench_preview_build" ] || { echo "bench: $bin/bench_preview_build not found; build first" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "bench: ffmpeg not found" >&2; exit 2; }
PX_BIN_DIR="$bin" exec "$bin/bench_preview_build" "$runs"
