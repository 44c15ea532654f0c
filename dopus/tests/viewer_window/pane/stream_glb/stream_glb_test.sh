#!/usr/bin/env bash
# Makes the texture-streaming test model from draco's samples (make_stream_glb.py)
# and runs the window tests that stream it, or the streaming benchmark.
#
#   stream_glb_test.sh PROGRAM [ARGS...]
# "{glb}" in ARGS becomes the model's Windows path; TW_STREAM_GLB names it too.
# Exits 77 (skipped) when the samples or ImageMagick are not at hand.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tools="$here/../../../../../tools"
samples="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/src/samples-draco-testdata"
[[ -f "$samples/Lantern/glTF/Lantern.gltf" ]] || bash "$tools/fetch-model-samples.sh" >/dev/null 2>&1 || true
[[ -f "$samples/Lantern/glTF/Lantern.gltf" && -f "$samples/CesiumMilkTruck/glTF/CesiumMilkTruck.gltf" ]] \
  || { echo "draco's samples are not at hand"; exit 77; }
command -v convert-im6.q16 >/dev/null || { echo "ImageMagick is not installed"; exit 77; }
work="$(mktemp -d "${TMPDIR:-/tmp}/stream-glb.XXXXXX")"
trap 'rm -rf "$work"' EXIT
python3 "$here/make_stream_glb.py" "$samples" "$work/stream.glb"
export TW_STREAM_GLB="$(winepath -w "$work/stream.glb")"
program="$1"; shift
args=()
for a in "$@"; do args+=("${a//\{glb\}/$TW_STREAM_GLB}"); done
wine "$program" "${args[@]}"
