#!/usr/bin/env bash
# Edit batches, looks and the verb families against a real serving viewer
# of a skinned model (`tarnwick_view --serve --hidden --size 640x480`), all
# through one MCP session (one process, many calls) so that the figures are
# the viewer's and the channel's, not wine's process starts; the bare status
# round trip is measured in the same run to compare against.
#
#   probe/timing/edit_timing.sh [MODEL] [ROUNDS]   (default CesiumMan, 5)
#
# Runs the Windows build under a private wine prefix and X display.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/src"
model="${1:-$cache/samples-draco-testdata/CesiumMan/glTF_Binary/CesiumMan.glb}"
rounds="${2:-5}"
build="${TW_BUILD_DIR:-$root/build}/windows"
TW_JOBS="${TW_JOBS:-4}" "$root/dev" build windows >/dev/null
view="$build/app/tarnwick_view.exe"
driver="$build/app/tests/app_mode_driver.exe"
[[ -f "$model" ]] || { echo "no model at $model"; exit 1; }
work="$(mktemp -d)"
# The viewer keeps a model's setup by its path and the profile in APPDATA:
# a copy and a profile of this run's own.
cp "$model" "$work/"
model="$work/$(basename "$model")"
box="$work/Box_Draco.glb"
cp "$cache/samples-draco-testdata/Box/glTF_Binary/Box_Draco.glb" "$box"
# shellcheck source=../../tools/wine-env.sh
source "$root/tools/wine-env.sh"
trap 'stop_wine_env; rm -rf "$work"' EXIT
start_wine_env
python3 - "$view" "$driver" "$model" "$rounds" "$box" <<'PY'
import json, os, statistics, subprocess, sys, time
view, driver, model, rounds, box = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
name = f"edit-timing-{os.getpid()}"
winpath = lambda p: subprocess.run(["winepath", "-w", p], capture_output=True, text=True).stdout.strip()
viewer = subprocess.Popen(["wine", view, "--serve", "--hidden", "--size", "640x480", "--serve-name", name,
                           winpath(model)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
subprocess.run(["wine", driver, "--serve-name", name, "--wait-served"], check=True, timeout=150)
mcp = subprocess.Popen(["wine", view, "--serve-name", name, "--mcp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL)
ids = iter(range(1, 1 << 30))
def ask(method, params):
    mcp.stdin.write((json.dumps({"jsonrpc": "2.0", "id": next(ids), "method": method, "params": params}) + "\n").encode())
    mcp.stdin.flush()
    return json.loads(mcp.stdout.readline())
def tool(tool_name, **args):
    t = time.perf_counter()
    reply = ask("tools/call", {"name": tool_name, "arguments": args})
    took = time.perf_counter() - t
    content = reply.get("result", {}).get("content", [])
    return took, (content[0].get("text", "") if content else json.dumps(reply)), content
def apply(lines, **more):
    took, text, _ = tool("apply", lines=lines, **more)
    return took, text
ask("initialize", {})
for _ in range(300):
    _, text, _ = tool("status")
    if "\nobjects " in text and "\nobjects 0" not in text:
        break
    time.sleep(0.2)
ms = lambda s: f"{s * 1000:.1f} ms"
med = statistics.median
status = med([tool("status")[0] for _ in range(30)])
print(f"status round trip: median {ms(status)} of 30")

# 1,000 lines in one batch against the same lines as 1,000 batches.
lines = [f"obj.#1.t = {0.001 * i:.3f} 0 0" for i in range(1, 1001)]
batch = "\n".join(lines) + "\n"
dry, applied = [], []
for _ in range(rounds):
    took, text = apply(batch, dry_run=True)
    dry.append(took)
    took, text = apply(batch)
    applied.append(took)
    if not text.startswith("ok"):
        sys.exit(f"the batch was not applied: {text[:300]}")
    apply("undo\n")
t = time.perf_counter()
for line in lines:
    apply(line + "\n")
singles = time.perf_counter() - t
print(f"1,000-line batch, dry run: median {ms(med(dry))} of {rounds}")
print(f"1,000-line batch, applied: median {ms(med(applied))} of {rounds}")
print(f"the same lines as 1,000 single-line batches: {ms(singles)} in all, {ms(singles / 1000)} each")
print(f"batch against singles: {singles / med(applied):.1f}x faster (dry run {singles / med(dry):.1f}x)")

for fmt in ("png", "jpeg"):
    looks = []
    for i in range(rounds):
        # A fresh revision each time, so no kept look is handed back.
        apply(f"obj.#1.t = 0 {0.001 * i:.3f} 0\n")
        took, text, content = tool("look", format=fmt)
        looks.append(took)
        if len(content) != 2:
            sys.exit(f"look: {text[:200]}")
    print(f"look 768 px {fmt}: median {ms(med(looks))} of {rounds} ({text.splitlines()[0]})")

# The verb families, each undone after it is timed. A stroke is taken back
# by the paint form's own undo (the scene's undo leaves the weights painted,
# and the same stroke again would then change nothing). An undo is answered
# before the composition it asks for lands (that of the moved model alone
# takes a few milliseconds of the window's thread), so each timed line waits
# for a settled viewer, as one line of a user's would: otherwise it times
# the tail of the undo before it.
def family(label, line, n=rounds, undo="undo\n"):
    times = []
    for _ in range(n):
        took, text = apply(line)
        if not text.startswith("ok"):
            sys.exit(f"{label}: {text[:300]}")
        times.append(took)
        apply(undo)
        time.sleep(0.05)
        tool("status")
    m = med(times)
    print(f"{label}: median {ms(m)} of {n}, {m / status:.1f}x the status round trip")
family("add light point", "add light point at 1 1 1\n")
family("key", "key #1 ty 0 0; 1 0.25\n")
points = "; ".join(f"{0.002 * (k - 50):.3f} 0.5 0" for k in range(100))
apply("paint begin bone 0\npaint brush draw weight 1 strength 1\n")
# The brush's surface is built on a job after "paint begin", and a stroke
# before it is done is refused as busy: wait for it. (A dry run checks the
# line only, so it cannot tell.)
for _ in range(600):
    _, text, _ = tool("list", what="paint")
    if "\nsurface ready\n" in text:
        break
    time.sleep(0.1)
else:
    sys.exit(f"the brush's surface was not built: {text[:300]}")
family("paint at, 100 points", f"paint at {points} radius 0.05\n", undo="paint undo\n")
apply("paint end discard\n")
# A light added beside a placed light changes the lights of a merged scene
# only (the first one turns the model alone into a merge of two).
took, text = apply("add light sun at 0 5 0\n")
if not text.startswith("ok"):
    sys.exit(f"add light sun: {text[:300]}")
family("add light point beside a placed light", "add light point at 1 1 1\n")
apply("undo\n")
took, text = apply("add terrain as Ground size 40 40 height 1 cells 32\n")
ground = text.split("#")[1].split()[0] if "#" in text else "2"
# A skinned model is too heavy to copy 20,000 times: a small box is scattered.
took, text = apply(f"add model {json.dumps(winpath(box))} as Box at 3 0 0\n")
job = int(text.split("job ")[1].split()[0].rstrip(","))
_, text, _ = tool("job", op="wait", id=job, timeout_ms=120000)
added = text.split("+ #")[1].split()[0] if "+ #" in text else sys.exit(f"add model: {text}")
family("scatter count 20000", f"scatter #{added} count 20000 over #{ground} seed 5 scale 0.02 0.05 as Crowd\n", 3)
mcp.stdin.close()
mcp.wait()
viewer.terminate()
viewer.wait(timeout=60)
PY
