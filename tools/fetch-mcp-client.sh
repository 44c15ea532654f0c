#!/usr/bin/env bash
# Installs npm's MCP SDK (its stdio client drives `--mcp` in the tests) into
# ~/.cache/tarnwick/npm-mcp at test time; nothing of it is committed.
# Idempotent; exits 0 without output when npm or the package cannot be had
# (the test then skips).
set -euo pipefail
tool="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/npm-mcp"
[[ -f "$tool/node_modules/@modelcontextprotocol/sdk/package.json" ]] && exit 0
command -v npm >/dev/null || exit 0
mkdir -p "$tool"
(cd "$tool" && npm install --no-audit --no-fund --ignore-scripts @modelcontextprotocol/sdk@1.32.3 >/dev/null 2>&1) || exit 0
