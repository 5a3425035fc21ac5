#!/usr/bin/env bash
# The main job, end to end: sets up and builds the tree, authors an example VR
# 2.0 panorama with a sound track, flattens it for streaming with a preview, and
# shows where the result is and what it holds.
#   scripts/example.sh [OUTPUT_DIR]     (default: build/example)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh"

bin="$root/build/bin"
out="${1:-$root/build/example}"
mkdir -p "$out"
source_movie="$out/panorama.mov"
flat_movie="$out/panorama-streaming.mov"
preview_png="$out/panorama-preview.png"

echo "== authoring an example panorama: $source_movie"
"$bin/pxflatten" make vrp2 "$source_movie" --sound
echo
echo "== flattening it for streaming, with a half-size blurred preview"
"$bin/pxflatten" --preview half "$source_movie" "$flat_movie"
echo
echo "== what the flattened movie holds, and its preview as an image"
"$bin/pxflatten" info "$flat_movie" --preview-image "$preview_png"
echo
echo "result:  $flat_movie"
echo "preview: $preview_png"
