#!/usr/bin/env bash
# Timing of the probe's picture thumbnails: makes a 4096x4096 half-float RGB
# ZIP OpenEXR, a 4096x4096 PNG and a JPEG of the same size, then asks the
# probe for a 256-pixel thumbnail of each with --timing.
#
#   probe/timing/thumbnail_timing.sh [WORK_FOLDER]     (default /tmp/tarnwick-probe-timing)
#
# Needs the native OpenEXR development files (pkg-config OpenEXR) and
# ImageMagick's convert; runs the Windows build under wine through ./dev run.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
work="${1:-/tmp/tarnwick-probe-timing}"
mkdir -p "$work"

if [[ ! -f "$work/big.exr" ]]; then
  # shellcheck disable=SC2046
  g++ -O2 -std=c++17 -o "$work/make_half_exr" "$here/make_half_exr.cpp" $(pkg-config --cflags --libs OpenEXR)
  "$work/make_half_exr" "$work/big.exr" 4096 4096
fi
if [[ ! -f "$work/big.png" ]]; then
  convert -size 4096x4096 -seed 1 plasma:fractal -depth 8 "$work/big.png"
fi
if [[ ! -f "$work/big.jpg" ]]; then
  convert "$work/big.png" -quality 90 "$work/big.jpg"
fi

for input in big.exr big.png big.jpg; do
  "$root/dev" run tarnwick_probe "$work/$input" "$work/$input.thumb.png" --size 256 --timing
done
