#!/usr/bin/env bash
# The read verbs' round trips (status, get "*", list objects, job list)
# against a real serving viewer of a scene of OBJECTS placed objects, timed
# by the probe's control benchmark against the channel's bare round trip in
# the same run, and the answers' own cost in the window (control_read_bench,
# with each answer's digest). With OLD_DIR (a folder holding another build's
# tarnwick_view.exe, tarnwick_probe.exe and control_read_bench.exe) the two
# builds run alternately, ROUNDS times each, on the same prefix.
#
#   probe/timing/verb_timing.sh [OBJECTS] [ROUNDS] [OLD_DIR]   (default 4096, 3)
#
# Runs the Windows build under a private wine prefix and X display.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
objects="${1:-4096}"
rounds="${2:-3}"
old="${3:-}"
build="${TW_BUILD_DIR:-$root/build}/windows"
TW_JOBS="${TW_JOBS:-4}" "$root/dev" build windows >/dev/null
new="$(mktemp -d)"
work="$(mktemp -d)"
cp "$build/app/tarnwick_view.exe" "$build/probe/tarnwick_probe.exe" "$build/dopus/control_read_bench.exe" "$new/"
driver="$build/app/tests/app_mode_driver.exe"
# shellcheck source=../../tools/wine-env.sh
source "$root/tools/wine-env.sh"
trap 'stop_wine_env; rm -rf "$new" "$work"' EXIT
start_wine_env
python3 - "$driver" "$objects" "$rounds" "$work" "$new" ${old:+"$old"} <<'PY'
import os, re, subprocess, sys, time
driver, objects, rounds, work = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
builds = [("new", sys.argv[5])] + ([("old", sys.argv[6])] if len(sys.argv) > 6 else [])
winpath = lambda p: subprocess.run(["winepath", "-w", p], capture_output=True, text=True).stdout.strip()
load = lambda: open("/proc/loadavg").read().split()[0]
# The window's side, and the scene file the viewers open.
for label, folder in builds:
    print(f"== {label}: control_read_bench {objects} (load {load()})", flush=True)
    out = subprocess.run(["wine", os.path.join(folder, "control_read_bench.exe"), objects, "8", "20", winpath(work)],
                         capture_output=True, text=True).stdout
    print(out, end="", flush=True)
scene = winpath(os.path.join(work, "balls.twscene"))
wanted = re.compile(r"^(Status round trip|viewer: (status|get status|get \*|list objects|job list))")
for n in range(rounds):
    for label, folder in builds:
        name = f"verb-timing-{os.getpid()}-{label}-{n}"
        viewer = subprocess.Popen(["wine", os.path.join(folder, "tarnwick_view.exe"), "--serve", "--hidden", "--size",
                                   "640x480", "--serve-name", name, scene],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wine", driver, "--serve-name", name, "--wait-served"], check=True, timeout=150,
                        stdout=subprocess.DEVNULL)
        for _ in range(600):
            r = subprocess.run(["wine", driver, "--serve-name", name, "--call", "status"], capture_output=True, text=True)
            if f"\nobjects {objects}" in r.stdout:
                break
            time.sleep(0.2)
        print(f"== {label}, round {n + 1} (load {load()})", flush=True)
        # The probe goes on to looks and edit batches: it is ended after the
        # last read verb's figures.
        bench = subprocess.Popen(["wine", os.path.join(folder, "tarnwick_probe.exe"), "--bench", "--control",
                                  "--serve-name", name, "--runs", "200"], stdout=subprocess.PIPE, text=True)
        verb = None
        for line in bench.stdout:
            line = line.rstrip("\n")
            if wanted.match(line):
                print(line)
                verb = line
            elif verb is not None and verb.startswith("viewer"):
                print(line)
                if verb.startswith("viewer: job list"):
                    break
                verb = None
        sys.stdout.flush()
        bench.terminate()
        bench.wait(timeout=30)
        viewer.terminate()
        viewer.wait(timeout=30)
PY
