#!/usr/bin/env bash
# Authoring at scale, each case beside a reference in the same run:
#   - a 12000 x 3000 cylindrical JPEG -> VR 2.0 panorama -> flattened with the
#     blur off; its preview against ffmpeg's area shrink of the photo (PSNR),
#     and make's time beside ffmpeg decoding the same photo;
#   - a 36 x 10 object from 360 frames of 1920 x 1080: make's peak memory;
#   - peak memory against the number of frames (72 vs 360 frames): it must not grow;
#   - a ~1 GB object movie (raw views): peak memory, beside cp of the result;
#   - 360 JPEG frames of 1920 x 1080 stored as they are, beside ffmpeg's -c copy
#     mux of the same frames (bar <= 3 x), and --reencode beside ffmpeg's MJPEG
#     re-encode; the stored frames checked byte for byte against the files;
#   - the same 360 frames as PNG files (decoded and compressed again), beside
#     ffmpeg's MJPEG encode of those files; these pairs run pinned to the cores
#     PX_BENCH_CPUS names (default 0-3) when taskset is there;
#   - a 16384 x 4096 cylindrical photo at its own geometry (cut, not resampled)
#     beside `vips dzsave` when vips is installed (bar <= 1.0 x).
# Pairs run one after the other in the same run; PX_BENCH_RUNS (default 3) runs
# each, medians shown.
#   bench/authoring.sh [BUILD_DIR]   (default build/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:-$root/build}/bin"
px="$bin/pxflatten"
work="$(mktemp -d "${TMPDIR:-/tmp}/px-bench-authoring-XXXXXX")"
trap 'rm -rf "$work"' EXIT

peak_mb() { awk '/Maximum resident/ {printf "%.0f", $6 / 1024}' "$1"; }
wall_s() { awk '/Elapsed/ {n = split($8, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; printf "%.2f", s}' "$1"; }
run() { local log="$1"; shift; /usr/bin/time -v "$@" >/dev/null 2>"$log"; }
runs="${PX_BENCH_RUNS:-3}"
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
# The median wall seconds of `runs` runs of a command; OUT (the last word of
# the first argument) is removed before each run, inside the timed pair.
timed() {
  local out="$1" t=() s e; shift
  for ((k = 0; k < runs; k++)); do
    rm -rf "$out"; s=$(date +%s.%N); "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
    e=$(date +%s.%N); t+=("$(awk -v a="$s" -v b="$e" 'BEGIN {printf "%.3f", b - a}')")
  done
  median "${t[@]}"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

echo "== panorama: 12000 x 3000 cylindrical JPEG"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=3000x750:rate=1" -frames:v 1 \
  -vf "scale=12000:3000:flags=bicubic,noise=alls=6:allf=u" -q:v 2 "$work/pano.jpg"
run "$work/decode.log" ffmpeg -v error -y -i "$work/pano.jpg" -f null -
run "$work/make.log" "$px" make vrp2 "$work/pano.mov" --image "$work/pano.jpg" --quality high --quiet
"$px" --no-blur --quiet "$work/pano.mov" "$work/pano-flat.mov"
"$px" info "$work/pano-flat.mov" --preview-image "$work/preview.png" >/dev/null
read -r pw ph < <(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$work/preview.png" | tr , ' ')
ffmpeg -v error -y -i "$work/pano.jpg" -vf "format=rgb24,scale=$pw:$ph:flags=area" "$work/reference.png"
psnr=$(ffmpeg -hide_banner -i "$work/preview.png" -i "$work/reference.png" -lavfi psnr -f null - 2>&1 |
  sed -n 's/.*average:\([0-9.inf]*\).*/\1/p')
printf 'preview %sx%s  PSNR vs area shrink: %s dB (bar >= 28)\n' "$pw" "$ph" "$psnr"
printf 'make: %s s, %s MB peak; ffmpeg decode of the photo: %s s, %s MB  (x %.2f time)\n' \
  "$(wall_s "$work/make.log")" "$(peak_mb "$work/make.log")" "$(wall_s "$work/decode.log")" \
  "$(peak_mb "$work/decode.log")" "$(awk -v a="$(wall_s "$work/make.log")" -v b="$(wall_s "$work/decode.log")" 'BEGIN {print a / b}')"

echo
echo "== objects: frames of 1920 x 1080"
mkdir -p "$work/frames"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=25" -frames:v 360 -q:v 3 "$work/frames/%03d.jpg"
run "$work/obj72.log" "$px" make vro2 "$work/obj72.mov" --frames $(ls "$work"/frames/*.jpg | head -72) \
  --columns 36 --rows 2 --quiet
run "$work/obj360.log" "$px" make vro2 "$work/obj360.mov" --frames "$work/frames/%03d.jpg" --columns 36 --rows 10 --quiet
printf '36 x 10 from 360 frames: %s s, %s MB peak (bar < 200), %s MB file\n' "$(wall_s "$work/obj360.log")" \
  "$(peak_mb "$work/obj360.log")" "$(($(stat -c %s "$work/obj360.mov") / 1048576))"
printf '36 x 2 from 72 frames:   %s MB peak  (360 / 72 frames: x %.2f memory; 1.0 = does not grow)\n' \
  "$(peak_mb "$work/obj72.log")" "$(awk -v a="$(peak_mb "$work/obj360.log")" -v b="$(peak_mb "$work/obj72.log")" 'BEGIN {print a / b}')"
run "$work/cp.log" cp "$work/obj360.mov" "$work/copy.mov"
printf 'cp of the result: %s s, %s MB peak\n' "$(wall_s "$work/cp.log")" "$(peak_mb "$work/cp.log")"
rm -f "$work/obj72.mov" "$work/copy.mov" "$work/obj360.mov"

echo
echo "== a ~1 GB object movie (180 raw views of 1920 x 1080)"
run "$work/big.log" "$px" make vro2 "$work/big.mov" --frames $(ls "$work"/frames/*.jpg | head -180) \
  --columns 36 --rows 5 --codec raw --quiet
printf 'make: %s s, %s MB peak for a %s MB movie (bar <= 64 MB at 4 GB)\n' "$(wall_s "$work/big.log")" \
  "$(peak_mb "$work/big.log")" "$(($(stat -c %s "$work/big.mov") / 1048576))"

echo
pin=()
command -v taskset >/dev/null && pin=(taskset -c "${PX_BENCH_CPUS:-0-3}")
echo "== make vro2 --frames: 360 JPEG frames of 1920 x 1080 (the views' size)${pin:+, on cores ${PX_BENCH_CPUS:-0-3}}"
copy=$(timed "$work/mux.mov" "${pin[@]}" ffmpeg -v error -y -framerate 30 -i "$work/frames/%03d.jpg" -c copy "$work/mux.mov")
stored=$(timed "$work/obj.mov" "${pin[@]}" "$px" make vro2 "$work/obj.mov" --frames "$work/frames/%03d.jpg" --columns 36 --rows 10 --quiet)
mjpeg=$(timed "$work/mjpeg.mov" "${pin[@]}" ffmpeg -v error -y -framerate 30 -i "$work/frames/%03d.jpg" -c:v mjpeg -q:v 3 "$work/mjpeg.mov")
again=$(timed "$work/again.mov" "${pin[@]}" "$px" make vro2 "$work/again.mov" --frames "$work/frames/%03d.jpg" --columns 36 --rows 10 --reencode --quiet)
mkdir -p "$work/png"
ffmpeg -v error -y -i "$work/frames/%03d.jpg" "$work/png/%03d.png"
pngMjpeg=$(timed "$work/mjpeg.mov" "${pin[@]}" ffmpeg -v error -y -framerate 30 -i "$work/png/%03d.png" -c:v mjpeg -q:v 3 "$work/mjpeg.mov")
fromPng=$(timed "$work/again.mov" "${pin[@]}" "$px" make vro2 "$work/again.mov" --frames "$work/png/%03d.png" --columns 36 --rows 10 --quiet)
"$px" make vro2 "$work/obj.mov" --frames "$work/frames/%03d.jpg" --columns 36 --rows 10 --quiet
mkdir -p "$work/back"
ffmpeg -v error -y -i "$work/obj.mov" -map 0:v:0 -c copy -f image2 "$work/back/%03d.jpg"
same=0
for f in "$work"/frames/*.jpg; do cmp -s "$f" "$work/back/$(basename "$f")" && same=$((same + 1)); done
printf 'stored: %s s; ffmpeg -c copy %s s: x %s (bar <= 3); frames byte-identical in the movie: %s of 360\n' \
  "$stored" "$copy" "$(ratio "$stored" "$copy")" "$same"
printf -- '--reencode: %s s; ffmpeg MJPEG re-encode %s s: x %s\n' "$again" "$mjpeg" "$(ratio "$again" "$mjpeg")"
printf 'PNG frames: %s s; ffmpeg MJPEG encode of them %s s: x %s\n' "$fromPng" "$pngMjpeg" "$(ratio "$fromPng" "$pngMjpeg")"
rm -rf "$work"/obj.mov "$work"/again.mov "$work"/mux.mov "$work"/mjpeg.mov "$work/back" "$work/png"

echo
echo "== make vrp2 from a 16384 x 4096 cylindrical photo at its own geometry"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=4096x1024:rate=1" -frames:v 1 \
  -vf "scale=16384:4096:flags=bicubic,noise=alls=6:allf=u" -q:v 2 "$work/p16k.jpg"
made=$(timed "$work/p16k.mov" "$px" make vrp2 "$work/p16k.mov" --image "$work/p16k.jpg" --quiet)
if command -v vips >/dev/null; then
  tiler=$(timed "$work/dz" vips dzsave "$work/p16k.jpg" "$work/dz")
  rm -rf "$work/dz" "$work/dz_files" "$work/dz.dzi"
  printf 'make: %s s; vips dzsave %s s: x %s (bar <= 1.0)\n' "$made" "$tiler" "$(ratio "$made" "$tiler")"
else
  printf 'make: %s s; vips is not installed (apt-get install libvips-tools) for the reference\n' "$made"
fi
