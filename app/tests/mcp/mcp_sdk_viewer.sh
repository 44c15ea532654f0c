#!/usr/bin/env bash
# The SDK's stdio client against `tarnwick_view --mcp` beside a real serving
# viewer of a model. Exit 77 (skipped) when node, the SDK or the sample is
# not at hand.
set -euo pipefail
view="$1" driver="$2" model="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tools="$here/../../../tools"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/src"
if [[ "$model" == @* ]]; then
  model="$cache/${model#@}"
  [[ -f "$model" ]] || bash "$tools/fetch-model-samples.sh" >/dev/null 2>&1 || true
fi
[[ -f "$model" ]] || { echo "[  SKIPPED ] sample not at hand: $model"; exit 77; }
bash "$tools/fetch-mcp-client.sh" || true
tool="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/npm-mcp"
if ! command -v node >/dev/null || [[ ! -f "$tool/node_modules/@modelcontextprotocol/sdk/package.json" ]]; then
  echo "[  SKIPPED ] node or @modelcontextprotocol/sdk is not at hand"
  exit 77
fi
# The client edits the scene, and the viewer remembers a model's setup by its
# path: a copy keeps those edits away from the other tests' model.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$model" "$work/"
model="$work/$(basename "$model")"
NODE_PATH="$tool/node_modules" node "$here/mcp_sdk_viewer.mjs" "$tool" "$view" "$driver" "$model"
