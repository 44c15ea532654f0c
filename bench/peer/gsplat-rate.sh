#!/usr/bin/env bash
# Runs the peer of the splat draw benchmark: npm's gsplat (installed into the
# cache at run time) in Debian's headless chromium with its software WebGL
# (SwiftShader), drawing PLY at W x H for SECONDS. Prints gsplat's line, or
# says why it could not run.
#   bench/peer/gsplat-rate.sh PLY [W] [H] [SECONDS]
set -euo pipefail
ply="$(realpath "$1")"
w="${2:-512}" h="${3:-512}" seconds="${4:-10}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/npm-gsplat"
command -v chromium >/dev/null || { echo "gsplat: not run: chromium is not installed"; exit 0; }
if [[ ! -f "$cache/node_modules/gsplat/dist/index.es.js" ]]; then
  mkdir -p "$cache"
  (cd "$cache" && npm install --no-audit --no-fund --ignore-scripts gsplat@1.2.9 >/dev/null 2>&1) ||
    { echo "gsplat: not run: npm could not install gsplat"; exit 0; }
fi
site="$(mktemp -d)"
server=""
cleanup() { [[ -n "$server" ]] && kill "$server" 2>/dev/null; rm -rf "$site"; }
trap cleanup EXIT
cp "$here/gsplat_rate.html" "$site/index.html"
ln -s "$cache/node_modules/gsplat/dist" "$site/gsplat"
ln -s "$ply" "$site/cloud.ply"
port=$((20000 + RANDOM % 20000))
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site" >/dev/null 2>&1 &
server=$!
sleep 1
log="$site/chromium.log"
chromium --headless=new --no-sandbox --user-data-dir="$site/profile" --use-angle=swiftshader \
  --enable-unsafe-swiftshader --window-size="$w,$h" --enable-logging=stderr --v=0 \
  "http://127.0.0.1:$port/index.html?ply=cloud.ply&w=$w&h=$h&seconds=$seconds" >"$log" 2>&1 &
browser=$!
line=""
for ((i = 0; i < (seconds + 240) * 2; ++i)); do
  line="$(grep -m1 -o '"gsplat: [^"]*"' "$log" || true)"
  [[ -n "$line" ]] && break
  kill -0 "$browser" 2>/dev/null || break
  sleep 0.5
done
kill "$browser" 2>/dev/null || true
wait "$browser" 2>/dev/null || true
[[ -n "$line" ]] && echo "${line//\"/}" || echo "gsplat: not run: no result from chromium (WebGL may not have started)"
