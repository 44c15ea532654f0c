#!/usr/bin/env bash
# Fetches the Debian 12 source packages whose test pictures the image codec
# tests read (Pillow's Tests/images, libtiff's test/images, giflib's pic,
# OpenEXR's src/test/OpenEXRTest) into
# ~/.cache/tarnwick/src and unpacks only those folders. Idempotent.
set -euo pipefail
src="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/src"
mkdir -p "$src"
cd "$src"
fetch() {  # package=version, tarball glob, member folder, target folder
  local spec="$1" tarball="$2" member="$3" target="$4"
  [[ -d "$target" ]] && return 0
  # Only the source tarball is unpacked: when the mirror lacks the packaging
  # file (its debian.tar), the whole call fails, and the tarball alone is
  # asked for.
  ls $tarball >/dev/null 2>&1 || apt-get source --download-only "$spec" >/dev/null 2>&1 \
    || apt-get source --download-only --tar-only "$spec" >/dev/null 2>&1 || true
  ls $tarball >/dev/null 2>&1 || return 0
  local tmp; tmp="$(mktemp -d)"
  tar xf $tarball -C "$tmp" --wildcards "*/$member/*" 2>/dev/null || true
  local found; found="$(find "$tmp" -type d -path "*/$member" | head -1)"
  [[ -n "$found" ]] && mv "$found" "$target"
  rm -rf "$tmp"
}
fetch pillow=9.4.0-1.1+deb12u1 'pillow_9.4.0.orig.tar.*' Tests/images samples-pillow
fetch tiff=4.5.0-6+deb12u4 'tiff_4.5.0.orig.tar.*' test/images samples-libtiff
fetch giflib=5.2.1-2.5+deb12u1 'giflib_5.2.1.orig.tar.*' pic samples-giflib
fetch openexr=3.1.5-5 'openexr_3.1.5.orig.tar.*' src/test/OpenEXRTest samples-openexr
