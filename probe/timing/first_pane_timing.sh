#!/usr/bin/env bash
# Open to first painted pane: makes a 4096x4096 half-float RGB ZIP OpenEXR
# and a 100,000-triangle GLB, then runs the probe's --bench --first-pane on
# both (cold and warm render helper, against the thumbnail at the pane size).
#
#   probe/timing/first_pane_timing.sh [WORK_FOLDER] [PROBE_OPTIONS...]
#                                          (default /tmp/tarnwick-probe-timing)
#
# Needs the native OpenEXR development files (pkg-config OpenEXR) and python3;
# runs the Windows build under wine through ./dev run.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
work="${1:-/tmp/tarnwick-probe-timing}"
shift || true
mkdir -p "$work"

if [[ ! -f "$work/big.exr" ]]; then
  # shellcheck disable=SC2046
  g++ -O2 -std=c++17 -o "$work/make_half_exr" "$here/make_half_exr.cpp" $(pkg-config --cflags --libs OpenEXR)
  "$work/make_half_exr" "$work/big.exr" 4096 4096
fi
if [[ ! -f "$work/grid100k.glb" ]]; then
  python3 "$here/make_grid_glb.py" "$work/grid100k.glb" 250 200
fi

"$root/dev" run tarnwick_probe --bench --first-pane --image "$work/big.exr" --model "$work/grid100k.glb" "$@"
