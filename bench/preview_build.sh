#!/usr/bin/env bash
# Preview benchmark: the preview builder beside ffmpeg decoding the same JPEG
# tiles, in one run per panorama size. Not part of the test run.
#
#   bench/preview_build.sh [BIN_DIR] [RUNS] [SIZES]   (default: build/bin, 5, "4096 16384 32000")
# Panoramas: 4096 x 1026 in 8 x 3 tiles, 16380 x 4096 in 30 x 8 tiles (240),
# 32000 x 8000 in 40 x 16 tiles.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:-$root/build/bin}"
runs="${2:-5}"
sizes="${3:-4096 16384 32000}"
[ -x "$bin/bench_preview_build" ] || { echo "bench: $bin/bench_preview_build not found; build first" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "bench: ffmpeg not found" >&2; exit 2; }
for size in $sizes; do
  case $size in
    4096) args=(4096 1026 8 3) ;;
    16384) args=(16380 4096 30 8) ;;
    32000) args=(32000 8000 40 16) ;;
    *) echo "bench: unknown size $size" >&2; exit 2 ;;
  esac
  PX_BIN_DIR="$bin" "$bin/bench_preview_build" "$runs" "${args[@]}"
  echo
done
