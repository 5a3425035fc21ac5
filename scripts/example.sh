#!/usr/bin/env bash
# The main job, end to end, with no network: sets up and builds the tree, makes
# a panorama photo (ffmpeg's test source, stretched to 4096 x 1024 as a
# cylindrical photo would be), turns it into a VR 2.0 panorama, flattens it for
# streaming with a preview, and writes the preview as an image.
#   scripts/example.sh [OUTPUT_DIR]     (default: build/example)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh"

bin="$root/build/bin"
out="${1:-$root/build/example}"
mkdir -p "$out"
photo="$out/photo.jpg"
source_movie="$out/panorama.mov"
flat_movie="$out/panorama-streaming.mov"
preview_png="$out/panorama-preview.png"

echo "== a panorama photo: $photo"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=2048x512:rate=1" -frames:v 1 -vf "scale=4096:1024" -q:v 2 "$photo"
echo
echo "== photo -> VR movie: a cylinder covering 360 degrees around, 60 degrees top to bottom"
"$bin/pxflatten" make vrp2 "$source_movie" --image "$photo" --vfov 60 --view 180,0,50
echo
echo "== VR movie -> flattened for streaming, with a half-size blurred preview"
"$bin/pxflatten" --preview half "$source_movie" "$flat_movie"
echo
echo "== flattened -> preview: what the movie holds, and its preview as an image"
"$bin/pxflatten" info "$flat_movie" --preview-image "$preview_png"
echo
echo "photo:   $photo"
echo "result:  $flat_movie"
echo "preview: $preview_png"
