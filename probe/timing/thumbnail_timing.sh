#!/usr/bin/env bash
# Timing of the probe's 256-pixel picture thumbnails against vipsthumbnail
# and ImageMagick in the same run. Makes 4096x4096 pictures (half-float ZIP
# OpenEXR, PNG, JPEG, TIFF LZW and deflate, WebP lossy and lossless, BMP,
# GIF, DDS BC1 with and without mips, DDS BC7), then thumbnails each with
# the Windows probe under wine (--timing), `vipsthumbnail -s 256` and
# `convert-im6.q16 -thumbnail 256x256`, best of RUNS, and prints a table of
# wall seconds and peak resident memory (/usr/bin/time; the probe's figure
# includes wine's own, shown on the "wine alone" line from a 4x4 picture).
#
#   probe/timing/thumbnail_timing.sh [WORK_FOLDER] [RUNS]   (default /tmp/tarnwick-probe-timing, 3)
#   TW_PROBE=/path/to/tarnwick_probe.exe probe/timing/thumbnail_timing.sh ...
#   TW_BEFORE=/path/to/older/tarnwick_probe.exe ...   adds a column timing that
#                                                     build in the same run
#   TW_ROWS='TIFF|BMP' ...                            only the rows whose label matches
#   TW_NATIVE=build/bench/bench/tools/thumbnail_native ...
#       adds a column timing the same thumbnail made natively (the bench
#       tree's thumbnail_native: cmake --build build/bench --target
#       thumbnail_native), its ratio to the fastest peer, and whether its
#       PNG equals the probe's byte for byte
#
# Needs the native OpenEXR development files (pkg-config OpenEXR),
# ImageMagick, libvips-tools, webp and libtiff-tools; runs the Windows
# build (./dev build windows) under its own private wine prefix.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
work="${1:-/tmp/tarnwick-probe-timing}"
runs="${2:-3}"
mkdir -p "$work"
im=convert-im6.q16

make_once() {  # FILE COMMAND...: runs the command when FILE is missing
  local file="$1"; shift
  [[ -f "$work/$file" ]] || "$@"
}
if [[ ! -f "$work/big.exr" ]]; then
  # shellcheck disable=SC2046
  g++ -O2 -std=c++17 -o "$work/make_half_exr" "$here/make_half_exr.cpp" $(pkg-config --cflags --libs OpenEXR)
  "$work/make_half_exr" "$work/big.exr" 4096 4096
fi
if [[ ! -f "$work/bc7.dds" || ! -f "$work/make_bc7_dds" ]]; then
  g++ -O2 -std=c++17 -o "$work/make_bc7_dds" "$here/make_bc7_dds.cpp"
  "$work/make_bc7_dds" "$work/bc7.dds" 4096 mips
fi
make_once big.png $im -size 4096x4096 -seed 1 plasma:fractal -depth 8 "$work/big.png"
make_once big.jpg $im "$work/big.png" -quality 90 "$work/big.jpg"
make_once lzw.tif $im "$work/big.png" -compress LZW "$work/lzw.tif"
make_once deflate.tif $im "$work/big.png" -compress Zip "$work/deflate.tif"
make_once lossy.webp cwebp -quiet -q 80 "$work/big.png" -o "$work/lossy.webp"
make_once lossless.webp cwebp -quiet -lossless -z 1 "$work/big.png" -o "$work/lossless.webp"
make_once big.bmp $im "$work/big.png" BMP3:"$work/big.bmp"
make_once big.gif $im "$work/big.png" "$work/big.gif"
make_once bc1.dds $im "$work/big.png" -define dds:compression=dxt1 "$work/bc1.dds"
make_once bc1-nomips.dds $im "$work/big.png" -define dds:compression=dxt1 -define dds:mipmaps=0 "$work/bc1-nomips.dds"
make_once tiny.png $im -size 4x4 xc:gray "$work/tiny.png"

# The probe (TW_PROBE names another build of it, e.g. a copy kept from
# before a change), in one wine prefix for the whole run.
probe="${TW_PROBE:-}"
[[ -n "$probe" ]] || probe="$(awk -F'\t' '$1 == "tarnwick_probe" { print $2; exit }' "$root/build/windows/programs.tsv")"
[[ -n "$probe" && -f "$probe" ]] || { echo "build the Windows probe first: ./dev build windows" >&2; exit 2; }
# shellcheck source=../../tools/wine-env.sh
source "$root/tools/wine-env.sh"
trap stop_wine_env EXIT
start_wine_env

# best WALL_SECONDS PEAK_KB of RUNS runs of the command (nothing when it fails).
best() {
  local i wall peak best_wall="" best_peak=""
  for ((i = 0; i < runs; ++i)); do
    if ! /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >"$work/out.txt" 2>&1; then
      echo "failed: $* ($(tail -1 "$work/out.txt"))" >&2
      return 0
    fi
    read -r wall peak <"$work/time.txt"
    if [[ -z "$best_wall" ]] || awk -v a="$wall" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then
      best_wall="$wall" best_peak="$peak"
    fi
  done
  echo "$best_wall $((best_peak / 1024))"
}

before="${TW_BEFORE:-}"
native="${TW_NATIVE:-}"
[[ -z "$native" || -x "$native" ]] || { echo "TW_NATIVE is not a program: $native" >&2; exit 2; }
rows="${TW_ROWS:-.}"
printf '%-16s %18s %18s %18s %8s' picture "probe s / MB" "vips s / MB" "convert s / MB" "ratio"
[[ -z "$before" ]] || printf ' %18s' "before s / MB"
[[ -z "$native" ]] || printf ' %18s %8s %6s' "native s / MB" "ratio" "png"
printf '\n'
row() {  # LABEL FILE
  local label="$1" file="$work/$2" p v c b="" n=""
  [[ "$label" == "wine alone" ]] || grep -qE "$rows" <<<"$label" || return 0
  [[ -z "$before" ]] || b="$(best wine "$before" "$file" "$work/$2.before.png" --size 256)"
  p="$(best wine "$probe" "$file" "$work/$2.probe.png" --size 256)"
  [[ -z "$native" ]] || n="$(best "$native" "$file" "$work/$2.native.png" 256)"
  v="$(best vipsthumbnail "$file" -s 256 -o "$work/$2.vips.png")"
  c="$(best $im "$file" -thumbnail 256x256 "$work/$2.im.png")"
  local ps=${p%% *} fastest ratio=-
  fastest="$(printf '%s\n' "${v%% *}" "${c%% *}" | grep -v '^$' | sort -g | head -1 || true)"
  [[ -n "$p" && -n "$fastest" ]] && ratio="$(awk -v a="$ps" -v b="$fastest" 'BEGIN { printf "%.2f", a / b }')"
  printf '%-16s %18s %18s %18s %8s' "$label" "${p:-failed}" "${v:-failed}" "${c:-failed}" "$ratio"
  [[ -z "$before" ]] || printf ' %18s' "${b:-failed}"
  if [[ -n "$native" ]]; then
    # The native thumbnail is the probe's, byte for byte, or the row says not.
    local nratio=- same=-
    [[ -n "$n" && -n "$fastest" ]] && nratio="$(awk -v a="${n%% *}" -v b="$fastest" 'BEGIN { printf "%.2f", a / b }')"
    if [[ -n "$n" && -n "$p" ]]; then
      if cmp -s "$work/$2.probe.png" "$work/$2.native.png"; then same=same; else same=DIFFER; fi
    fi
    printf ' %18s %8s %6s' "${n:-failed}" "$nratio" "$same"
  fi
  printf '\n'
}
row "wine alone" tiny.png
row "TIFF LZW" lzw.tif
row "TIFF deflate" deflate.tif
row "WebP lossy" lossy.webp
row "WebP lossless" lossless.webp
row "BMP 24-bit" big.bmp
row "GIF" big.gif
row "PNG" big.png
row "JPEG" big.jpg
row "DDS BC1 mips" bc1.dds
row "DDS BC1 no mips" bc1-nomips.dds
row "DDS BC7 mips" bc7.dds
row "EXR half ZIP" big.exr
