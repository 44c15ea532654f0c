#!/usr/bin/env bash
# Copies tiled's example maps (installed with Debian's tiled package, some
# gzip-compressed by the packaging) into ~/.cache/tarnwick/src/samples-tiled,
# unpacked, and has tmxrasterizer draw each map the tile-map tests compare
# with at its own size (reference/<map>.png, nearest-neighbour). Idempotent;
# does nothing without tiled.
set -euo pipefail
src="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/src"
target="$src/samples-tiled"
examples=/usr/share/doc/tiled/examples
[[ -d "$target" ]] && exit 0
command -v tmxrasterizer >/dev/null && [[ -d "$examples" ]] || exit 0
mkdir -p "$src"
tmp="$(mktemp -d "$src/.tiled-XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
cp -r "$examples" "$tmp/examples"
find "$tmp/examples" -name '*.gz' -exec gunzip -f {} +
mkdir -p "$tmp/reference"
maps=(desert.tmx orthogonal-outside.tmx isometric_grass_and_water.tmx isometric_staggered_grass_and_water.tmx
      hexagonal-mini.tmx test_hexagonal_tile_60x60x30.tmx perspective_walls.tmx rpg/island.tmx sewers.tmx
      sticker-knight/map/sandbox.tmx)
for m in "${maps[@]}"; do
  out="$tmp/reference/$(basename "$m" .tmx).png"
  QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$tmp" tmxrasterizer --no-smoothing "$tmp/examples/$m" "$out" \
    >/dev/null 2>&1 || rm -f "$out"
done
chmod 755 "$tmp"
mv "$tmp" "$target"
trap - EXIT
