#!/usr/bin/env bash
# Puts libjpeg-turbo's own test pictures (from its Debian source package in
# the cache) into OUT_DIR, with djpeg's decodes of them beside: the
# references of the JPEG tests. Nothing of it enters the tree.
# Usage: fetch_jpeg_samples.sh OUT_DIR
set -euo pipefail
out="$1"
[[ -f "$out/.complete" ]] && exit 0
src="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/src"
mkdir -p "$src" "$out"
tarball="$(ls "$src"/libjpeg-turbo_2.1.5.orig.tar.* 2>/dev/null | head -1 || true)"
if [[ -z "$tarball" ]]; then
  (cd "$src" && apt-get source --download-only -qq libjpeg-turbo=1:2.1.5-2 >/dev/null 2>&1) || true
  tarball="$(ls "$src"/libjpeg-turbo_2.1.5.orig.tar.* 2>/dev/null | head -1 || true)"
fi
if [[ -z "$tarball" ]] || ! command -v djpeg >/dev/null; then
  echo "jpeg samples: the libjpeg-turbo source package or djpeg is missing (run ./dev setup)" >&2
  exit 0
fi
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
names=(testorig testimgari testimgint testorig12)
tar -xf "$tarball" -C "$tmp" --wildcards $(printf '*/testimages/%s.jpg ' "${names[@]}")
for n in "${names[@]}"; do cp "$tmp"/*/testimages/"$n".jpg "$out/"; done
# Full size and a quarter (libjpeg's scaled IDCT), default settings otherwise.
for n in testorig testimgari testimgint; do
  djpeg -ppm -outfile "$out/$n.ppm" "$out/$n.jpg"
  djpeg -scale 1/4 -ppm -outfile "$out/$n.quarter.ppm" "$out/$n.jpg"
done
touch "$out/.complete"
