#!/usr/bin/env bash
# The environment library's folder pass under wine turns OpenEXR's sample
# maps into Radiance .hdr files; ImageMagick reads them back on the host at
# the sample's size, not black.
#
#   env_hdr_read_by_imagemagick.sh SERVICES_TESTS
# Exits 77 (skipped) without ImageMagick or the samples.
set -euo pipefail
tests="$1"
command -v convert-im6.q16 >/dev/null || { echo "ImageMagick is not installed"; exit 77; }
samples="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/src/samples-openexr"
[[ -f "$samples/comp_piz.exr" ]] || { echo "OpenEXR's samples are not at hand"; exit 77; }
work="$(mktemp -d "${TMPDIR:-/tmp}/env-hdr.XXXXXX")"
trap 'rm -rf "$work"' EXIT
TW_SAMPLE_CACHE="$(winepath -w "$(dirname "$samples")")" TW_ENV_HDR_OUT="$(winepath -w "$work")" wine "$tests" \
  --gtest_filter=EnvLibrary.FolderPassConvertsOpenExrMapsAndWritesPreviews > "$work/log.txt" 2>&1 \
  || { cat "$work/log.txt"; echo "FAIL: the folder pass test failed"; exit 1; }
grep -q '^\[       OK \]' "$work/log.txt" || { cat "$work/log.txt"; echo "FAIL: the folder pass test did not run"; exit 1; }
for stem in piz rle; do
  [[ -s "$work/$stem.hdr" ]] || { echo "FAIL: $stem.hdr was not written"; exit 1; }
  read -r w h mean < <(convert-im6.q16 "$work/$stem.hdr" -format '%w %h %[fx:mean]\n' info:)
  echo "$stem.hdr: $w x $h, mean $mean"
  [[ "$w" -gt 0 && "$h" -gt 0 ]] || { echo "FAIL: $stem.hdr has no size"; exit 1; }
  awk -v m="$mean" 'BEGIN { exit !(m > 0) }' || { echo "FAIL: $stem.hdr reads black"; exit 1; }
  if exr="$(convert-im6.q16 "$samples/comp_$stem.exr" -format '%w %h' info: 2>/dev/null)"; then
    [[ "$exr" == "$w $h" ]] || { echo "FAIL: $stem.hdr is $w x $h, the sample $exr"; exit 1; }
  fi
done
