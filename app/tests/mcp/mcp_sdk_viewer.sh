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
NODE_PATH="$tool/node_modules" exec node "$here/mcp_sdk_viewer.mjs" "$tool" "$view" "$driver" "$model"
