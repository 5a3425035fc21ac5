#!/usr/bin/env bash
# Streaming benchmark of the web viewer: a 24-tile panorama and a 36 x 3 object
# movie, each as authored (movie resource at the end) and flattened, served by
# `pxflatten view` and opened in Chromium throttled to 1 and 10 Mbit/s. Prints
# the time to the painted preview and to the complete default view beside the
# ideal: (movie resource + VR records + preview + default view) / bandwidth.
#   bench/viewer.sh            (after scripts/build.sh)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
px="${PXFLATTEN:-$root/build/bin/pxflatten}"
work="$(mktemp -d)"
server=""
cleanup() { if [ -n "$server" ]; then kill -INT "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi; rm -rf "$work"; }
trap cleanup EXIT

"$px" make vrp2 "$work/pano-source.mov" --size 3072x768 --tiles 24x1 >/dev/null
"$px" make vro2 "$work/object-source.mov" --columns 36 --rows 3 --view-size 320x240 >/dev/null
"$px" --quiet "$work/pano-source.mov" "$work/pano-flat.mov"
"$px" --quiet "$work/object-source.mov" "$work/object-flat.mov"
ls -l "$work"/*.mov | awk '{ printf "%10d bytes  %s\n", $5, $NF }'

"$px" view "$work"/pano-source.mov "$work"/pano-flat.mov "$work"/object-source.mov "$work"/object-flat.mov --port 0 >"$work/url" &
server=$!
for _ in $(seq 50); do [ -s "$work/url" ] && break; sleep 0.1; done
base="$(sed -E 's#^(http://127\.0\.0\.1:[0-9]+)/.*#\1#' "$work/url")"

timeout 900 node "$root/bench/viewer_bench.mjs" "$base" \
  "panorama source=$work/pano-source.mov" "panorama flattened=$work/pano-flat.mov" \
  "object source=$work/object-source.mov" "object flattened=$work/object-flat.mov"
