#!/usr/bin/env bash
# Puts the WebP test files into OUT_DIR: libwebp's own examples/test.webp and
# test_ref.ppm (from its Debian source package in the cache), and files that
# cwebp, img2webp and gif2webp make from generated pictures, each with
# dwebp's decode beside it (.pam) as the reference. Nothing of it enters the
# tree. Usage: fetch_webp_samples.sh OUT_DIR
set -euo pipefail
out="$1"
src="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/src"
mkdir -p "$src" "$out"
if ! command -v cwebp >/dev/null || ! command -v dwebp >/dev/null || ! command -v img2webp >/dev/null; then
  echo "webp samples: cwebp, dwebp or img2webp is missing (package webp)" >&2
  exit 0
fi
# Pillow's pictures come with the other image samples; this runs before the
# tests that would fetch them.
bash "$(dirname "$0")/../../../../tools/fetch-image-samples.sh" >/dev/null 2>&1 || true

# Pillow's WebP pictures, with dwebp's decodes of the stills.
add_pillow() {
  [[ -d "$src/samples-pillow" ]] || return 0
  local f n
  for f in "$src"/samples-pillow/*.webp; do
    n="pillow_$(basename "$f" .webp)"
    cp "$f" "$out/$n.webp"
    dwebp -quiet "$f" -pam -o "$out/$n.pam" 2>/dev/null || rm -f "$out/$n.pam"
  done
  # A GIF animation of Pillow's test pictures turned into WebP.
  if [[ -f "$src/samples-pillow/dispose_bgnd.gif" ]] && command -v gif2webp >/dev/null; then
    gif2webp -quiet "$src/samples-pillow/dispose_bgnd.gif" -o "$out/from_gif.webp" || true
  fi
}
# Generated pictures (PAM, RGBA): smooth ramps, hard-edged blocks, noise and
# a round alpha falloff, at odd sizes so that partial macroblocks and odd
# chroma edges occur.
picture() {  # width height seed alpha(0/1) file
  perl -e '
    my ($w, $h, $seed, $alpha) = @ARGV;
    my $s = $seed;
    print "P7\nWIDTH $w\nHEIGHT $h\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    for my $y (0 .. $h - 1) {
      for my $x (0 .. $w - 1) {
        $s = ($s * 1103515245 + 12345) % 2147483648;
        my $n = ($s >> 16) % 24;
        my $block = (int($x / 24) + int($y / 20) + $seed) % 3;
        my $r = $block == 0 ? ($x * 255 / $w) : ($block == 1 ? 200 : 30 + $n);
        my $g = (($x + $y) * 2 + $seed * 40) % 256;
        my $b = ((($x ^ $y) & 31) * 6 + $n) % 256;
        my $a = 255;
        if ($alpha) {
          my $d = sqrt(($x - $w / 2) ** 2 + ($y - $h / 2) ** 2) / ($w / 2);
          $a = $d >= 1 ? 0 : int(255 * (1 - $d));
          $a = 255 if $x < 10;
        }
        print pack("C4", $r, $g, $b, $a);
      }
    }' "$@" > "$5"
}

# A frame of over a thousand macroblocks, which the decoder reads on two
# threads, with dwebp's planes.
add_large() {
  local tmp
  tmp="$(mktemp -d)"
  picture 720 400 6 0 "$tmp/large.pam"
  cwebp -quiet -q 80 "$tmp/large.pam" -o "$out/large.webp"
  dwebp -quiet "$out/large.webp" -yuv -o "$out/large.yuv"
  rm -rf "$tmp"
}
if [[ -f "$out/.complete" ]]; then
  # Made before Pillow's pictures or the large frame were at hand: they
  # join now.
  compgen -G "$out/pillow_*.webp" >/dev/null || add_pillow
  [[ -f "$out/large.yuv" ]] || add_large
  exit 0
fi
tarball="$(ls "$src"/libwebp_1.2.4.orig.tar.* 2>/dev/null | head -1 || true)"
if [[ -z "$tarball" ]]; then
  (cd "$src" && apt-get source --download-only -qq libwebp=1.2.4-0.2+deb12u1 >/dev/null 2>&1) || true
  tarball="$(ls "$src"/libwebp_1.2.4.orig.tar.* 2>/dev/null | head -1 || true)"
fi
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
if [[ -n "$tarball" ]]; then
  tar -xf "$tarball" -C "$tmp" --wildcards '*/examples/test.webp' '*/examples/test_ref.ppm'
  cp "$tmp"/*/examples/test.webp "$tmp"/*/examples/test_ref.ppm "$out/"
  dwebp -quiet "$out/test.webp" -yuv -o "$out/test.yuv"
fi

picture 203 117 1 0 "$tmp/opaque.pam"
picture 203 117 2 1 "$tmp/alpha.pam"
picture 64 48 3 0 "$tmp/frame1.pam"
picture 64 48 4 0 "$tmp/frame2.pam"
picture 64 48 5 0 "$tmp/frame3.pam"

lossy() {  # name input cwebp-options...
  local name="$1" input="$2"
  shift 2
  cwebp -quiet "$@" "$input" -o "$out/$name.webp"
}
lossy q10 "$tmp/opaque.pam" -q 10
lossy q50 "$tmp/opaque.pam" -q 50
lossy q90 "$tmp/opaque.pam" -q 90
lossy q100 "$tmp/opaque.pam" -q 100 -m 6
lossy simple_filter "$tmp/opaque.pam" -q 60 -nostrong -f 60 -sharpness 3
lossy no_filter "$tmp/opaque.pam" -q 70 -f 0 -segments 1
lossy strong_filter "$tmp/opaque.pam" -q 30 -f 100 -sharpness 7 -segments 4
lossy sharp_yuv "$tmp/opaque.pam" -q 75 -sharp_yuv
lossy alpha_none "$tmp/alpha.pam" -q 80 -alpha_filter none -exact
lossy alpha_fast "$tmp/alpha.pam" -q 80 -alpha_filter fast -exact
lossy alpha_best "$tmp/alpha.pam" -q 80 -alpha_filter best -exact
lossy alpha_raw "$tmp/alpha.pam" -q 80 -alpha_method 0 -exact
lossy alpha_q40 "$tmp/alpha.pam" -q 80 -alpha_q 40 -exact
lossy lossless "$tmp/alpha.pam" -lossless -exact
lossy lossless_z9 "$tmp/opaque.pam" -lossless -z 9
lossy near_lossless "$tmp/opaque.pam" -near_lossless 40
for n in q10 q50 q90 q100 simple_filter no_filter strong_filter sharp_yuv alpha_none alpha_fast alpha_best \
         alpha_raw alpha_q40 lossless lossless_z9 near_lossless; do
  dwebp -quiet "$out/$n.webp" -pam -o "$out/$n.pam"
  dwebp -quiet "$out/$n.webp" -yuv -o "$out/$n.yuv"
done
add_pillow
add_large
# The sources of the lossless files, for exact comparison.
cp "$tmp/alpha.pam" "$out/alpha_source.pam"
cp "$tmp/opaque.pam" "$out/opaque_source.pam"

# Animations: three lossless opaque frames (the composed canvases equal the
# sources), and a lossy one with mixed durations.
img2webp -loop 0 -lossless -d 40 "$tmp/frame1.pam" -d 10 "$tmp/frame2.pam" -d 250 "$tmp/frame3.pam" \
  -o "$out/anim_lossless.webp" >/dev/null 2>&1
img2webp -loop 0 -lossy -q 70 -d 80 "$tmp/frame1.pam" "$tmp/frame2.pam" -o "$out/anim_lossy.webp" >/dev/null 2>&1
for n in 1 2 3; do cp "$tmp/frame$n.pam" "$out/frame$n.pam"; done
touch "$out/.complete"
