#!/usr/bin/env bash
# The MCP session through the npm SDK's stdio client, which spawns
# `wine app_mode_driver.exe --mcp` (the driver starts the fake serving
# viewer beside it). Exit 77 (skipped) when node or the SDK is not at hand.
set -euo pipefail
driver="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bash "$here/../../../tools/fetch-mcp-client.sh" || true
tool="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/npm-mcp"
if ! command -v node >/dev/null || [[ ! -f "$tool/node_modules/@modelcontextprotocol/sdk/package.json" ]]; then
  echo "[  SKIPPED ] node or @modelcontextprotocol/sdk is not at hand"
  exit 77
fi
NODE_PATH="$tool/node_modules" exec node "$here/mcp_sdk_client.mjs" "$tool" "$driver"
