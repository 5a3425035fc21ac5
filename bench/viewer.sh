#!/usr/bin/env bash
# Streaming benchmark of the web viewer on the shapes users make: a photo-like
# 8192 x 2048 panorama (made from a textured picture that ffmpeg generates, so
# its JPEG tiles have the size of a photograph's) in 8 x 1, 8 x 2 and 4 x 4
# tiles at default pans 90 and 300, and in 8 x 2 at pan 90 with hot spots from
# a mask (hot-spot tiles first, and with --order view); each as authored (movie resource at the end) and flattened, served by
# `pxflatten view` and opened in Chromium throttled to 1 and 10 Mbit/s with
# 40 ms latency. Prints the time to the painted preview and to the complete
# default view from the start of the page's navigation beside the ideal
# ((movie resource + VR records + preview + default view) / bandwidth), the
# source's, and the most the file order allows; then the bars of the 8 x 2
# panorama at pan 90 and of the one with hot spots at 1 Mbit/s (exit status 1
# when one is missed).
#   bench/viewer.sh            (after scripts/build.sh; PX_BENCH_MBITS="1" for one bandwidth,
#                               PX_BENCH_ONLY=REGEX for the shapes whose labels match)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
px="${PXFLATTEN:-$root/build/bin/pxflatten}"
work="$(mktemp -d)"
server=""
cleanup() { if [ -n "$server" ]; then kill -INT "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi; rm -rf "$work"; }
trap cleanup EXIT

# A photo-like picture (the same in every run): colour gradients under noise of several scales (smooth
# shading to fine grain), with sharpened blocky structure for edges.
W=8192 H=2048
octave() { echo "color=c=gray:s=$1x$2,format=gray,noise=alls=100:allf=u:all_seed=$3,scale=${W}x${H}:flags=bicubic"; }
ffmpeg -v error -y \
  -f lavfi -i "nullsrc=s=256x64,format=gbrp,geq=r='128+100*sin(X/41)':g='128+90*sin(X/29+Y/23)':b='128+100*cos(X/67-Y/17)',scale=${W}x${H}:flags=bicubic,format=rgb24" \
  -f lavfi -i "$(octave 64 16 1)" -f lavfi -i "$(octave 512 128 2)" -f lavfi -i "$(octave 2048 512 3)" -f lavfi -i "$(octave $W $H 4)" \
  -f lavfi -i "cellauto=s=512x128:rule=110:seed=3,scale=${W}x${H}:flags=neighbor,gblur=sigma=0.7,format=gray" \
  -filter_complex "[1][2]blend=all_expr='A*0.6+B*0.4'[a];[a][3]blend=all_expr='A*0.6+B*0.4'[b];[b][4]blend=all_expr='A*0.7+B*0.3'[c];[c][5]blend=all_expr='A*0.85+B*0.15',unsharp=7:7:2.5,format=rgb24[t];[0][t]blend=all_mode=overlay" \
  -frames:v 1 -q:v 2 "$work/photo.jpg"

# Hot-spot IDs 1 to 3 in three rectangles, a grey PNG of the photo's size.
node --input-type=module -e "
  import { writeFileSync } from 'node:fs';
  import * as p from '$root/tests/crosspart/photos.mjs';
  const W = $W, H = $H, rects = [[800, 600, 500, 700, 1], [2600, 300, 900, 500, 2], [5200, 1100, 1200, 600, 3]];
  writeFileSync('$work/mask.png', p.png(W, H, 1, p.mask(W, H, rects)));"
shapes=()
for tiles in 8x1 8x2 4x4; do
  for pan in 90 300; do shapes+=("$tiles pan $pan:--tiles $tiles --view $pan,0"); done
done
shapes+=("hot spots:--tiles 8x2 --view 90,0 --hot-spots $work/mask.png")
shapes+=("hot spots, --order view:--tiles 8x2 --view 90,0 --hot-spots $work/mask.png|--order view")
args=()
for k in "${!shapes[@]}"; do
  # LABEL:MAKE OPTIONS[|FLATTEN OPTIONS]
  label="${shapes[$k]%%:*}" options="${shapes[$k]#*:}" flatten=""
  if [[ "$options" == *"|"* ]]; then flatten="${options#*|}" options="${options%%|*}"; fi
  if [ -n "${PX_BENCH_ONLY:-}" ] && ! [[ "$label" =~ $PX_BENCH_ONLY ]]; then continue; fi
  # shellcheck disable=SC2086 # the options are words
  "$px" make vrp2 "$work/shape$k-source.mov" --image "$work/photo.jpg" $options --quiet
  # shellcheck disable=SC2086
  "$px" --quiet $flatten "$work/shape$k-source.mov" "$work/shape$k-flat.mov" >/dev/null
  args+=("$label=$work/shape$k-source.mov,$work/shape$k-flat.mov")
done
# A three-node tour made from the same photo, with its own server and bars (bench/viewer_tour.mjs).
tour=0; timeout 1800 node "$root/bench/viewer_tour.mjs" "$px" "$work/photo.jpg" || tour=$?
rm "$work/photo.jpg"
ls -l "$work"/*.mov | awk '{ printf "%10d bytes  %s\n", $5, $NF }'

"$px" view "$work"/*.mov --port 0 >"$work/url" &
server=$!
for _ in $(seq 50); do grep -q "^http" "$work/url" 2>/dev/null && break; sleep 0.1; done
base="$(grep -m1 -oE '^http://127\.0\.0\.1:[0-9]+' "$work/url")"

PX_BENCH_BARS="8x2 pan 90|hot spots" timeout 3600 node "$root/bench/viewer_bench.mjs" "$base" "${args[@]}" && exit "$tour"
