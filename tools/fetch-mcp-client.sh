#!/usr/bin/env bash
# Installs npm's MCP SDK (its stdio client drives `--mcp` in the tests) into
# ~/.cache/tarnwick/npm-mcp at test time; nothing of it is committed.
# Idempotent; exits 0 without output when npm or the package cannot be had
# (the test then skips).
set -euo pipefail
tool="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/npm-mcp"
[[ -f "$tool/node_modules/@modelcontextprotocol/sdk/package.json" ]] && exit 0
command -v npm >/dev/null || exit 0
mkdir -p "$(dirname "$tool")"
# Tests that need it may ask at once: one installs, into a folder of its
# own that takes the tool's name only when whole, and the others wait.
exec 9>"$tool.lock"
flock 9
[[ -f "$tool/node_modules/@modelcontextprotocol/sdk/package.json" ]] && exit 0
rm -rf "$tool.tmp"
mkdir -p "$tool.tmp"
(cd "$tool.tmp" && npm install --no-audit --no-fund --ignore-scripts @modelcontextprotocol/sdk@1.32.3 >/dev/null 2>&1) || { rm -rf "$tool.tmp"; exit 0; }
rm -rf "$tool"
mv "$tool.tmp" "$tool"
