#!/usr/bin/env bash
# Flattening benchmark: pxflatten against `cp` of the same file and against
# ffmpeg's stream copy with the movie resource moved to the front, in one run.
#
#   bench/flatten.sh [BIN_DIR] [INPUTS]
#   (default: build/bin, "object-small object-large pano-sound samples-1m sound-16m")
#   PX_BENCH_DIR=DIR puts the inputs and outputs there (default: a temporary directory)
#   PX_BENCH_CPUS=LIST pins every timed command to these cores (taskset; default 0-3)
#   PX_BENCH_RUNS=N runs per tool and input, the median is shown (default 3)
#   PX_BENCH_COLD="INPUTS" also times these inputs from a cold page cache, cp
#     beside pxflatten, when this machine lets the caches be dropped
#     (/proc/sys/vm/drop_caches, root); default "object-1g", else says why not
#
# Inputs, authored with `pxflatten make`:
#   object-small  VR 2.0 object movie, 18 x 5 x 2 views of 640 x 480 JPEG (quality 1024)
#   object-large  VR 2.0 object movie, 36 x 10 x 2 views of 640 x 480 JPEG (quality 1024, about 118 MB)
#   object-1g     VR 2.0 object movie, 36 x 10 x 2 uncompressed views of 800 x 600 (about 1 GB)
#   object-4g     VR 2.0 object movie, 36 x 10 x 3 uncompressed views of 1300 x 1000 (about 4.2 GB);
#                 also checked: ffprobe reads the output, per-packet hashes equal the source's
#   pano-sound    VR 2.0 panorama of 8192 x 2048 in 16 x 4 tiles, with a sound track
#   samples-1m    VR 2.0 object movie of 1,000,000 uncompressed 8 x 8 views (250 x 100 x 8, 5 frames each)
#   sound-16m     VR 2.0 panorama of 1024 x 256 in 4 tiles with a sound track of 16.8 M samples (12.7 minutes)
#   edits-limit   VR 2.0 object movie of 18 x 5 views of 64 x 48 whose image track has the most edits
#                 a track may hold (8,192 one-unit edits of its first media unit, bench/many_edits.py);
#                 beside it (px-plain) the flattening of a movie of about its size without them
# For each input and tool: the median wall time of the runs, the peak resident
# memory, and for pxflatten its reserve beside the rule's. The two object
# movies differ in size by four, so equal peak memory shows that memory does
# not grow with the movie. Not part of the test run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:-$root/build/bin}"
px="$bin/pxflatten"
[ -x "$px" ] || { echo "bench: $px not found; build first (scripts/build.sh)" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "bench: ffmpeg not found" >&2; exit 2; }

inputs="${2:-object-small object-large pano-sound samples-1m sound-16m}"
runs="${PX_BENCH_RUNS:-3}"
pin=()
command -v taskset >/dev/null && pin=(taskset -c "${PX_BENCH_CPUS:-0-3}")
cold="${PX_BENCH_COLD:-object-1g}"
can_drop=0
if [ -w /proc/sys/vm/drop_caches ] && (sync && echo 3 >/proc/sys/vm/drop_caches) 2>/dev/null; then
  can_drop=1
else
  echo "bench: the page cache cannot be dropped here (not root, or /proc/sys/vm/drop_caches is read-only): no cold runs" >&2
fi
work="$(mktemp -d "${PX_BENCH_DIR:-${TMPDIR:-/tmp}}/pxbench-XXXXXX")"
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

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

author() {
  local name="$1"; shift
  echo "authoring $name ..." >&2
  "$px" make "$@" >/dev/null
}

for input in $inputs; do
  case $input in
    object-small) author $input vro2 "$work/$input.mov" --columns 18 --rows 5 --view-states 2 --view-size 640x480 --quality 1024 ;;
    object-large) author $input vro2 "$work/$input.mov" --columns 36 --rows 10 --view-states 2 --view-size 640x480 --quality 1024 ;;
    object-1g) author $input vro2 "$work/$input.mov" --columns 36 --rows 10 --view-states 2 --view-size 800x600 --codec raw ;;
    object-4g) author $input vro2 "$work/$input.mov" --columns 36 --rows 10 --view-states 3 --view-size 1300x1000 --codec raw ;;
    pano-sound) author $input vrp2 "$work/$input.mov" --size 8192x2048 --tiles 16x4 --sound --quality 1024 ;;
    sound-16m) author $input vrp2 "$work/$input.mov" --size 1024x256 --tiles 4x1 --sound --tile-duration 114155 ;;
    samples-1m) author $input vro2 "$work/$input.mov" --columns 250 --rows 100 --view-states 8 --frames-per-view 5 --view-size 8x8 --codec raw ;;
    edits-limit)
      author $input vro2 "$work/$input-few.mov" --columns 18 --rows 5 --view-size 64x48
      python3 "$root/bench/many_edits.py" "$work/$input-few.mov" "$work/$input.mov" 8192 vide
      author edits-plain vro2 "$work/edits-plain.mov" --columns 18 --rows 5 --view-states 2 --view-size 64x48 ;;
    *) echo "bench: unknown input $input" >&2; exit 2 ;;
  esac
done

# reserve IN OUT: the output's reserve (where its 'mdat' header ends less 16)
# beside the rule's: the first guess is the source's movie resource plus half,
# grown by half until it holds the movie resource; what lies above the
# rule's value is the padding that keeps the samples' place within a page.
reserve() {
  python3 - "$1" "$2" <<'PY'
import struct, sys
def atoms(path):
    out, pos = [], 0
    with open(path, 'rb') as f:
        f.seek(0, 2); end = f.tell(); f.seek(0)
        while pos + 8 <= end:
            f.seek(pos); size, kind = struct.unpack('>I4s', f.read(8))
            if size == 1: size = struct.unpack('>Q', f.read(8))[0]
            elif size == 0: size = end - pos
            out.append((kind, pos, size)); pos += size
    return out
moov = [a for a in atoms(sys.argv[1]) if a[0] == b'moov'][0][2]
out = atoms(sys.argv[2])
made = [a for a in out if a[0] == b'moov'][0][2]
reserve = [a for a in out if a[0] == b'mdat'][0][1] + 8
r = moov + moov // 2
while r < made + 16: r += max(r // 2, 1)
print(f"reserve {reserve} = rule {r} + page padding {reserve - r} (first guess {moov + moov // 2})")
PY
}

printf '\n%-13s %8s  %-12s %8s %7s %8s %9s  %s\n' input "MB" tool "wall s" "x cp" "x ffmpeg" "peak MB" notes
for input in $inputs; do
  in="$work/$input.mov"
  size_mb=$(awk -v b="$(stat -c %s "$in")" 'BEGIN {printf "%.1f", b / 1048576}')
  cp_wall=""; ff_wall=""; cold_cp_wall=""; plain_wall=""
  tools="cp ffmpeg pxflatten"
  # The panorama's preview is built from the decoded tiles; show the flattening alone too.
  [ "$input" = pano-sound ] && tools="$tools px-nopreview"
  # The edit limit: measured against a flattening of a movie of about its size without the edits too.
  [ "$input" = edits-limit ] && tools="cp ffmpeg px-plain pxflatten"
  # From a cold cache: every run starts with the page cache dropped.
  if [ $can_drop -eq 1 ] && [[ " $cold " == *" $input "* ]]; then tools="$tools cp-cold pxflatten-cold"; fi
  for tool in $tools; do
    out="$work/out-$tool.mov"
    case $tool in
      cp|cp-cold) cmd=(cp "$in" "$out") ;;
      ffmpeg) cmd=(ffmpeg -v error -y -i "$in" -map 0 -c copy -movflags +faststart "$out") ;;
      pxflatten|pxflatten-cold) cmd=("$px" "$in" "$out") ;;
      px-nopreview) cmd=("$px" --no-preview "$in" "$out") ;;
      px-plain) cmd=("$px" "$work/edits-plain.mov" "$out") ;;
    esac
    walls=(); peaks=(); note=""; failed=0
    for ((run = 1; run <= runs; ++run)); do
      rm -f "$out"
      if [[ $tool == *-cold ]]; then sync; echo 3 >/proc/sys/vm/drop_caches; fi
      if run_measured "$work/log.txt" "${pin[@]}" "${cmd[@]}"; then
        walls+=("$wall"); peaks+=("$peak")
      else
        failed=1; note="failed: $(head -c 120 "$work/log.txt" | tr '\n' ' ')"; break
      fi
    done
    if [ $failed -eq 1 ]; then
      printf '%-13s %8s  %-12s %8s %7s %8s %9s  %s\n' "$input" "$size_mb" "$tool" - - - - "$note"
      continue
    fi
    w=$(median "${walls[@]}")
    p=$(exact_peak "$work/log.txt" "${cmd[@]}" || true)
    [ -n "$p" ] || p=$(printf '%s\n' "${peaks[@]}" | sort -g | tail -1)
    if [ "$tool" = px-plain ]; then
      plain_wall=$w
      note="the bomb-free movie of $(awk -v b="$(stat -c %s "$work/edits-plain.mov")" 'BEGIN {printf "%.1f", b / 1048576}') MB"
    elif [[ $tool == pxflatten* ]] || [ "$tool" = px-nopreview ]; then
      note="$(reserve "$in" "$out")"
      [ -n "$plain_wall" ] && note="$note; $(awk -v a="$w" -v b="$plain_wall" 'BEGIN {printf "%.2f", a / b}') x px-plain"
      if [ "$input" = object-4g ]; then
        if ffprobe -v error "$out" >/dev/null 2>&1; then note="$note; ffprobe reads it"; else note="$note; ffprobe FAILS"; fi
        a=$(ffmpeg -v error -i "$in" -map 0:v -c copy -f framemd5 - 2>/dev/null | grep -v '^#' | md5sum)
        b=$(ffmpeg -v error -i "$out" -map 0:v -c copy -f framemd5 - 2>/dev/null | grep -v '^#' | md5sum)
        [ "$a" = "$b" ] && note="$note; packet hashes equal" || note="$note; packet hashes DIFFER"
      fi
    fi
    [ "$tool" = cp ] && cp_wall=$w
    [ "$tool" = ffmpeg ] && ff_wall=$w
    [ "$tool" = cp-cold ] && cold_cp_wall=$w
    # Cold runs are measured against cp from a cold cache.
    base=$cp_wall
    [[ $tool == *-cold ]] && base=$cold_cp_wall
    ratio=$(awk -v a="$w" -v b="$base" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "-"}')
    ffratio=$(awk -v a="$w" -v b="$ff_wall" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "-"}')
    [[ $tool == *-cold ]] && ffratio=-
    printf '%-13s %8s  %-12s %8s %7s %8s %9s  %s\n' "$input" "$size_mb" "$tool" "$w" "$ratio" "$ffratio" \
      "$(awk -v k="$p" 'BEGIN {printf "%.1f", k / 1024}')" "$note"
  done
done
