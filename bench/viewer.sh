#!/usr/bin/env bash
# Streaming benchmark of the web viewer. Movies: a photo-like 8192 x 2048
# panorama in 24 tiles (made from a textured picture that ffmpeg generates, so
# its JPEG tiles have the size of a photograph's; default view and field of
# view as authoring sets them), the same with a sound track, and a 36 x 3
# object movie; each as authored (movie resource at the end) and flattened,
# served by `pxflatten view` and opened in Chromium throttled to 1 and
# 10 Mbit/s. Prints the time to the painted preview and to the complete
# default view beside the ideal: (movie resource + VR records + preview +
# default view) / bandwidth, and where the viewer's time went.
#   bench/viewer.sh            (after scripts/build.sh)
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

"$px" make vrp2 "$work/pano-source.mov" --image "$work/photo.jpg" --tiles 24x1 >/dev/null
"$px" make vrp2 "$work/sound-source.mov" --image "$work/photo.jpg" --tiles 24x1 --sound >/dev/null
"$px" make vro2 "$work/object-source.mov" --columns 36 --rows 3 --view-size 320x240 >/dev/null
for k in pano sound object; do "$px" --quiet "$work/$k-source.mov" "$work/$k-flat.mov"; done
rm "$work/photo.jpg"
ls -l "$work"/*.mov | awk '{ printf "%10d bytes  %s\n", $5, $NF }'

"$px" view "$work"/*.mov --port 0 >"$work/url" &
server=$!
for _ in $(seq 50); do [ -s "$work/url" ] && break; sleep 0.1; done
base="$(sed -E 's#^(http://127\.0\.0\.1:[0-9]+)/.*#\1#' "$work/url")"

timeout 900 node "$root/bench/viewer_bench.mjs" "$base" \
  "panorama source=$work/pano-source.mov" "panorama flattened=$work/pano-flat.mov" \
  "pano+sound source=$work/sound-source.mov" "pano+sound flattened=$work/sound-flat.mov" \
  "object source=$work/object-source.mov" "object flattened=$work/object-flat.mov"
