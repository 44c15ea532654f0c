#!/usr/bin/env bash
# Control front ends against a serving viewer: `--call status` from a cold
# start (the viewer started by the call) to its first answer and warm, and
# a 768 x 576 PNG look through `--call look` (one process per call) against
# the same look through one MCP session (one process, many calls), in the
# same run. The modes run in the tests' mode driver against the fake
# serving viewer (the viewer's own look comes later), so the figures are
# those of the route, the channel and the front ends.
#
#   probe/timing/control_timing.sh [ROUNDS]   (default 10)
#
# Runs the Windows build under a private wine prefix and X display.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
rounds="${1:-10}"
build="${TW_BUILD_DIR:-$root/build}/windows"
TW_JOBS="${TW_JOBS:-4}" "$root/dev" build windows >/dev/null
driver="$build/app/tests/app_mode_driver.exe"
# shellcheck source=../../tools/wine-env.sh
source "$root/tools/wine-env.sh"
trap stop_wine_env EXIT
start_wine_env
python3 - "$driver" "$rounds" <<'PY'
import json, os, statistics, subprocess, sys, tempfile, time
driver, rounds = sys.argv[1], int(sys.argv[2])
name = f"timing-{os.getpid()}"
out = tempfile.TemporaryFile()
# The output goes to a file: a viewer the call starts holds the call's
# standard handles under wine, so a pipe would stay open until it exits.
def call(*words, stdin=None):
    t = time.perf_counter()
    r = subprocess.run(["wine", driver, "--serve-name", name, "--call", *words], input=stdin, stdout=out,
                       stderr=subprocess.DEVNULL)
    if r.returncode != 0:
        sys.exit(f"--call {' '.join(words)} exited {r.returncode}")
    return time.perf_counter() - t
cold = call("status")
warm = [call("status") for _ in range(rounds)]
looks = [call("look", "--png", "--size", "768x576", "--out", "/tmp/tarnwick-control-timing.png") for _ in range(rounds)]
mcp = subprocess.Popen(["wine", driver, "--serve-name", name, "--mcp"], stdin=subprocess.PIPE,
                       stdout=subprocess.PIPE)
def ask(n, method, params):
    mcp.stdin.write((json.dumps({"jsonrpc": "2.0", "id": n, "method": method, "params": params}) + "\n").encode())
    mcp.stdin.flush()
    return json.loads(mcp.stdout.readline())
t = time.perf_counter()
ask(0, "initialize", {})
session_start = time.perf_counter() - t
mcp_looks = []
for i in range(rounds):
    t = time.perf_counter()
    reply = ask(i + 1, "tools/call", {"name": "look", "arguments": {"format": "png", "width": 768, "height": 576}})
    mcp_looks.append(time.perf_counter() - t)
    assert reply["result"]["content"][1]["mimeType"] == "image/png", reply
mcp.stdin.close()
mcp.wait()
call("apply", "-", stdin=b"quit\n")
ms = lambda s: f"{s * 1000:.1f} ms"
med = statistics.median
print(f"--call status, cold (starts the viewer): {ms(cold)}")
print(f"--call status, warm: median {ms(med(warm))} of {rounds}")
print(f"--call look 768x576 png: median {ms(med(looks))} of {rounds} (one process each)")
print(f"MCP session start (process, initialize): {ms(session_start)}")
print(f"MCP look 768x576 png: median {ms(med(mcp_looks))} of {rounds} (one session)")
print(f"MCP look / --call look: {med(mcp_looks) / med(looks):.3f}")
PY
