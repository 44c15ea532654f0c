#!/usr/bin/env bash
# Installs npm's gltf-validator (the Khronos validator compiled to
# JavaScript; the model export tests run it under node on the GLB files they
# write) into ~/.cache/tarnwick/npm-gltf-validator at test time; nothing of
# it is committed. Idempotent; exits 0 without output when npm or the
# package cannot be had (the tests then skip).
set -euo pipefail
tool="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/npm-gltf-validator"
[[ -f "$tool/node_modules/gltf-validator/package.json" ]] && exit 0
command -v npm >/dev/null || exit 0
mkdir -p "$tool"
(cd "$tool" && npm install --no-audit --no-fund --ignore-scripts gltf-validator@2.0.0-dev.3.10 >/dev/null 2>&1) || exit 0
