#!/usr/bin/env bash
# The window's model exports read by other tools: the viewer's own test
# program (under wine) exports a rigged model as GLB and FBX into a folder of
# this run; npm's gltf-validator must find no error in the GLB, and
# `assimp info` (Debian's assimp-utils) must read both with the encoder's
# joint and clip counts.
#
#   exports_tools_test.sh VIEWER_WINDOW_TESTS
#
# Exits 77 (skipped) when neither tool can be had.
set -euo pipefail
tests="$1"
here="$(cd "$(dirname "$0")" && pwd)"
tools="$(cd "$here/../../../../tools" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/exports-tools.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

TW_EXPORT_OUT="$(winepath -w "$work")" wine "$tests" --gtest_filter='ExportTools.*' >"$work/run.txt" 2>&1 ||
  { cat "$work/run.txt"; fail "the export test program failed"; }
[[ -f "$work/rigged.glb" && -f "$work/rigged.fbx" && -f "$work/counts.txt" ]] ||
  { cat "$work/run.txt"; fail "the exports were not written"; }
joints="$(awk '$1 == "joints" { print $2 }' "$work/counts.txt" | tr -d '\r')"
clips="$(awk '$1 == "clips" { print $2 }' "$work/counts.txt" | tr -d '\r')"
echo "the encoder wrote $joints joints and $clips clips"
[[ "$joints" -gt 0 && "$clips" -gt 0 ]] || fail "the rigged model has no joints or no clip"

checked=0
bash "$tools/fetch-gltf-validator.sh" || true
module="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/npm-gltf-validator"
if command -v node >/dev/null && [[ -f "$module/node_modules/gltf-validator/package.json" ]]; then
  node "$tools/validate-glb.js" "$module" "$work/validation.json" "$work/rigged.glb" || fail "the validator did not run"
  python3 - "$work/validation.json" <<'PY' || exit 1
import json, sys
report = json.load(open(sys.argv[1]))["rigged.glb"]
print("validator: %d errors, %d warnings" % (report["errors"], report["warnings"]))
if report["errors"]:
    print("FAIL: " + "\n  ".join(report["messages"])); sys.exit(1)
PY
  checked=$((checked + 1))
else
  echo "npm's gltf-validator cannot be had here"
fi

if command -v assimp >/dev/null; then
  for f in rigged.glb rigged.fbx; do
    assimp info "$work/$f" > "$work/$f.info" 2>&1 || { cat "$work/$f.info"; fail "assimp could not read $f"; }
    bones="$(sed -nE 's/^Bones: *([0-9]+).*/\1/p' "$work/$f.info" | head -n 1)"
    animations="$(sed -nE 's/^Animations: *([0-9]+).*/\1/p' "$work/$f.info" | head -n 1)"
    echo "assimp: $f has $bones bones and $animations animations"
    [[ "$bones" == "$joints" ]] || fail "assimp reads $bones bones in $f, the encoder wrote $joints joints"
    [[ "$animations" == "$clips" ]] || fail "assimp reads $animations animations in $f, the encoder wrote $clips clips"
  done
  checked=$((checked + 1))
else
  echo "assimp (Debian's assimp-utils) is not installed"
fi
[[ "$checked" -gt 0 ]] || exit 77
echo "PASS"
