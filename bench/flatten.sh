#!/usr/bin/env bash
# Flattening benchmark: pxflatten against `cp` of the same file and against
# ffmpeg's stream copy with the movie resource moved to the front, in one run.
#
#   bench/flatten.sh [BIN_DIR]      (default: build/bin)
#
# Inputs, authored with `pxflatten make`:
#   object-small  VR 2.0 object movie, 18 x 5 x 2 views of 640 x 480 JPEG (quality 1024)
#   object-large  VR 2.0 object movie, 36 x 10 x 2 views of 640 x 480 JPEG (quality 1024, >= 100 MB)
#   pano-sound    VR 2.0 panorama of 8192 x 2048 in 16 x 4 tiles, with a sound track
# For each input and tool: the median wall time of three runs, the peak resident
# memory, and for pxflatten the attempts of its reserve loop. The two object
# movies differ in size by four, so equal peak memory shows that memory does
# not grow with the movie. Not part of the test run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:-$root/build/bin}"
px="$bin/pxflatten"
[ -x "$px" ] || { echo "bench: $px not found; build first (scripts/build.sh)" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "bench: ffmpeg not found" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/pxbench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

# run_measured OUTFILE CMD...: runs CMD, sets wall (seconds) and peak (kB of VmHWM).
run_measured() {
  local log="$1"; shift
  local start end pid hwm status
  peak=0
  start=$(date +%s%N)
  "$@" >"$log" 2>&1 &
  pid=$!
  # VmHWM is the process's own high-water mark: the last reading is the peak.
  while [ -r "/proc/$pid/status" ]; do
    hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    if [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ]; then peak=$hwm; fi
    grep -q '^State:.*Z' "/proc/$pid/status" 2>/dev/null && break
    sleep 0.005
  done
  status=0
  wait "$pid" || status=$?
  end=$(date +%s%N)
  wall=$(awk -v s="$start" -v e="$end" 'BEGIN {printf "%.3f", (e - s) / 1e9}')
  return $status
}

# If /usr/bin/time is there, its figure of the peak is exact; sampling may miss
# the last milliseconds of a short process.
exact_peak() {
  local log="$1"; shift
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f '%M' -o "$work/time.txt" "$@" >"$log" 2>&1 || return 1
    cat "$work/time.txt"
  else
    echo ""
  fi
}

median3() { printf '%s\n' "$@" | sort -g | sed -n 2p; }

author() {
  local name="$1"; shift
  echo "authoring $name ..." >&2
  "$px" make "$@" >/dev/null
}

author object-small vro2 "$work/object-small.mov" --columns 18 --rows 5 --view-states 2 --view-size 640x480 --quality 1024
author object-large vro2 "$work/object-large.mov" --columns 36 --rows 10 --view-states 2 --view-size 640x480 --quality 1024
author pano-sound vrp2 "$work/pano-sound.mov" --size 8192x2048 --tiles 16x4 --sound --quality 1024

printf '\n%-13s %8s  %-12s %8s %7s %8s  %s\n' input "MB" tool "wall s" "x cp" "peak MB" notes
for input in object-small object-large pano-sound; do
  in="$work/$input.mov"
  size_mb=$(awk -v b="$(stat -c %s "$in")" 'BEGIN {printf "%.1f", b / 1048576}')
  cp_wall=""
  tools="cp ffmpeg pxflatten"
  # The panorama's preview is built from the decoded tiles; show the flattening alone too.
  [ "$input" = pano-sound ] && tools="$tools px-nopreview"
  for tool in $tools; do
    out="$work/out-$tool.mov"
    case $tool in
      cp) cmd=(cp "$in" "$out") ;;
      ffmpeg) cmd=(ffmpeg -v error -y -i "$in" -map 0 -c copy -movflags +faststart "$out") ;;
      pxflatten) cmd=("$px" "$in" "$out") ;;
      px-nopreview) cmd=("$px" --no-preview "$in" "$out") ;;
    esac
    walls=(); peaks=(); note=""; failed=0
    for run in 1 2 3; do
      rm -f "$out"
      if run_measured "$work/log.txt" "${cmd[@]}"; then
        walls+=("$wall"); peaks+=("$peak")
      else
        failed=1; note="failed: $(head -c 120 "$work/log.txt" | tr '\n' ' ')"; break
      fi
    done
    if [ $failed -eq 1 ]; then
      printf '%-13s %8s  %-12s %8s %7s %8s  %s\n' "$input" "$size_mb" "$tool" - - - "$note"
      continue
    fi
    w=$(median3 "${walls[@]}")
    p=$(exact_peak "$work/log.txt" "${cmd[@]}" || true)
    [ -n "$p" ] || p=$(printf '%s\n' "${peaks[@]}" | sort -g | tail -1)
    if [ "$tool" = pxflatten ] || [ "$tool" = px-nopreview ]; then
      attempts=$(awk '/reserve/ {print $2}' "$work/log.txt" | tail -1)
      note="reserve attempts: ${attempts:-?}"
    fi
    [ "$tool" = cp ] && cp_wall=$w
    ratio=$(awk -v a="$w" -v b="$cp_wall" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "-"}')
    printf '%-13s %8s  %-12s %8s %7s %8s  %s\n' "$input" "$size_mb" "$tool" "$w" "$ratio" \
      "$(awk -v k="$p" 'BEGIN {printf "%.1f", k / 1024}')" "$note"
  done
done
