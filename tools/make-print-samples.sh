#!/usr/bin/env bash
# Makes the 3D-printer files the G-code tests read into
# ~/.cache/tarnwick/src/samples-prusa-slicer: prusa-slicer's G-code of
# assimp's sphereWithHole.stl (its comment lines carry the print facts; the
# command-line slicer of this version writes no thumbnails, it renders them
# only in its window), and ImageMagick's PNG and raw RGBA of a 220x124
# picture that the tests put into a thumbnail block. Idempotent; does
# nothing when a tool is missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
src="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/src"
target="$src/samples-prusa-slicer"
[[ -d "$target" ]] && exit 0
command -v prusa-slicer >/dev/null || exit 0
command -v convert-im6.q16 >/dev/null || exit 0
bash "$here/fetch-model-samples.sh"
stl="$src/samples-assimp-stl/sphereWithHole.stl"
[[ -f "$stl" ]] || exit 0
tmp="$(mktemp -d "$src/.prusa-XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
prusa-slicer --export-gcode --thumbnails "16x16,220x124" --scale-to-fit 60,60,40 --center 100,100 \
  -o "$tmp/sphere.gcode" "$stl" >/dev/null 2>&1
convert-im6.q16 -size 220x124 gradient:orange-navy \( -size 220x124 radial-gradient:white-none \) \
  -compose over -composite -depth 8 "png32:$tmp/thumb.png"
convert-im6.q16 "$tmp/thumb.png" -depth 8 "rgba:$tmp/thumb.rgba"
chmod 755 "$tmp"
mv "$tmp" "$target"
trap - EXIT
