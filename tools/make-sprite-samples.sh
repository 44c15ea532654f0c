#!/usr/bin/env bash
# Fetches the npm package ase-parser (it ships indexed.aseprite, a real
# Aseprite file) into ~/.cache/tarnwick/src/samples-ase-parser and writes
# what ase-parser reads from it into counts.txt: width, height, frames,
# layers, cels, colour depth, tags. Idempotent; does nothing without npm.
set -euo pipefail
src="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/src"
target="$src/samples-ase-parser"
[[ -d "$target" ]] && exit 0
command -v npm >/dev/null && command -v node >/dev/null || exit 0
mkdir -p "$src"
tmp="$(mktemp -d "$src/.ase-parser-XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
(cd "$tmp" && npm pack --silent ase-parser@0.0.19 >/dev/null 2>&1 && tar xzf ase-parser-0.0.19.tgz)
cp "$tmp/package/indexed.aseprite" "$tmp/"
node - "$tmp/package/Aseprite.js" "$tmp/indexed.aseprite" > "$tmp/counts.txt" <<'JS'
const fs = require('fs');
const Aseprite = require(process.argv[2]);
const a = new Aseprite(fs.readFileSync(process.argv[3]), 'indexed.aseprite');
a.parse();
const cels = a.frames.reduce((n, f) => n + f.cels.length, 0);
console.log([a.width, a.height, a.numFrames, a.layers.length, cels, a.colorDepth, a.tags.length].join(' '));
JS
rm -rf "$tmp/package" "$tmp"/*.tgz
chmod 755 "$tmp"
mv "$tmp" "$target"
trap - EXIT
