#!/usr/bin/env bash
# Preview benchmark: the preview builder beside the floor (the same JPEG tiles
# decoded at a quarter of their size by libjpeg-turbo on 4 threads) and
# beside ffmpeg decoding them, in one run per panorama, printed as ratios.
# Not part of the test run.
#
#   bench/preview_build.sh [BIN_DIR] [RUNS] [SIZES]
#   (default: build/bin, 5, "4096 16384 16384x8192 32000x8000 32000x8000-640")
# Panoramas: 4096 x 1026 in 8 x 3 tiles, 16380 x 4096 in 30 x 8 tiles (240),
# 16384 x 8192 in 8 x 4 tiles (32), 32000 x 8000 in 16 x 4 tiles (64) and in
# 40 x 16 tiles (640). PX_BENCH_CPUS (default 0-3) names the cores every run is
# pinned to (taskset), so that the builder and the floor get the same 4 cores.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:-$root/build/bin}"
runs="${2:-5}"
sizes="${3:-4096 16384 16384x8192 32000x8000 32000x8000-640}"
cpus="${PX_BENCH_CPUS:-0-3}"
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$cpus")
[ -x "$bin/bench_preview_build" ] || { echo "bench: $bin/bench_preview_build not found; build first" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "bench: ffmpeg not found" >&2; exit 2; }
for size in $sizes; do
  case $size in
    4096) args=(4096 1026 8 3) ;;
    16384) args=(16380 4096 30 8) ;;
    16384x8192) args=(16384 8192 8 4) ;;
    32000x8000) args=(32000 8000 16 4) ;;
    32000|32000x8000-640) args=(32000 8000 40 16) ;;
    *) echo "bench: unknown size $size" >&2; exit 2 ;;
  esac
  PX_BIN_DIR="$bin" "${pin[@]}" "$bin/bench_preview_build" "$runs" "${args[@]}"
  echo
done
