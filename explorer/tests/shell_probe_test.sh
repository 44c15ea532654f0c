#!/usr/bin/env bash
# The surrogate probe inside a host process, under wine: switched on, the
# first thumbnail request of the process measures the host once (every
# measurement logged, the file's folder of 20 files enumerated with 12 of
# them opened, the render helper started and asked for its device), leaves
# no file or registry value behind and keeps a picture the user copied on
# the clipboard; switched off, only the gate line is written.
#
#   shell_probe_test.sh HOST DLL PICTURE
set -euo pipefail
host="$1" dll="$2" picture="$3"
# What the library starts carries the test's mark: the test ends with it.
source "$(dirname "$0")/../../testing/own_processes.sh"
own_processes_mark
work="$(mktemp -d "${TMPDIR:-/tmp}/shell-probe.XXXXXX")"
trap 'own_processes_end 0 >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }
export WINEDEBUG=-all

mkdir -p "$work/files"
cp "$picture" "$work/files/picture.png"
for i in $(seq -w 1 19); do echo "sibling $i" >"$work/files/sibling$i.txt"; done

run() {  # run on|off -> the log on standard output
  mkdir -p "$work/$1"
  local rc=0
  wine "$host" probe "$(winepath -w "$dll")" "$(winepath -w "$work/files/picture.png")" "$(winepath -w "$work/$1")" \
    "$1" >"$work/$1.out" 2>&1 || rc=$?
  [[ $rc == 0 ]] || { fail "$1: the host failed (exit $rc)"; cat "$work/$1.out" >&2; }
  tr -d '\r' <"$work/$1/Tarnwick/logs/tarnwick.log" 2>/dev/null | sed -n 's/.*\] \(probe: .*\) ([a-z_]*\.cpp:[0-9]*)$/\1/p'
}

on="$(run on)"
grep -q 'thumbnail 2 hr 0x00000000' "$work/on.out" || fail "on: the second thumbnail failed"
[[ "$(grep -c '^probe: gate read status' <<<"$on")" == 1 ]] || fail "on: the probe ran more or less than once"
# Each measurement as an extended regular expression for its whole line.
while IFS= read -r line; do
  grep -Eqx -- "$line" <<<"$on" || fail "on: no line like '$line'"
done <<'LINES'
probe: gate read status 0, value 1
probe: host process -> shell_host\.exe
probe: integrity -> (system|high|medium|low|untrusted), appcontainer [01], elevation type [0-9]+
probe: path from the host -> .*\\picture\.png
probe: open the file -> ok
probe: enumerate its directory -> ok
probe: write to the log directory -> ok
probe: write to HKCU -> ok
probe: write beside the file -> ok
probe: read the clipboard -> ok, [1-9][0-9]* formats
probe: start a process -> ok
probe: render helper -> .*tarnwick_render\.exe
probe: start the render helper -> ok, exit [0-9]+
probe: the helper's integrity -> (system|high|medium|low|untrusted)
probe: the helper's device -> .+
probe: open self '.*\\picture\.png' -> ok
probe: enumerate '.*' -> ok, 20 files
probe: open pipe '\\\\\.\\pipe\\tarnwick-probe-default' -> GetLastError 2
probe: open pipe '\\\\\.\\pipe\\tarnwick-probe-open' -> GetLastError 2
probe: open section 'Local\\tarnwick-probe-section' -> GetLastError 2
probe: open section 'Global\\tarnwick-probe-section' -> GetLastError 2
LINES
[[ "$(grep -c "^probe: open sibling '.*' -> ok$" <<<"$on")" == 12 ]] || fail "on: not 12 sibling lines"
grep -q "^probe: the helper's device -> no output$" <<<"$on" && fail "on: the helper printed no device"
grep -q 'clipboard picture kept' "$work/on.out" || fail "on: the picture on the clipboard was lost"
leftover="$(find "$work/files" "$work/on" -name 'tarnwick-probe.tmp' -o -name '*.writetest' | head -1)"
[[ -z "$leftover" ]] || fail "on: the probe left a file behind: $leftover"
if wine reg query 'HKCU\Software\Classes\CLSID\{A9DC795B-B0BB-4F07-A93E-731713C1EE53}' /v SurrogateProbeWrite \
  >/dev/null 2>&1; then
  fail "on: the registry value written was left behind"
fi

off="$(run off)"
grep -Eqx 'probe: gate read status [1-9][0-9]*, value 0' <<<"$off" || fail "off: no gate line"
[[ "$(wc -l <<<"$off")" == 1 ]] || fail "off: more than the gate line: $off"

if ((failed)); then
  echo "--- host output (on):"; cat "$work/on.out"
  echo "--- probe lines (on):"; echo "$on"
  echo "--- log (on):"; tr -d '\r' <"$work/on/Tarnwick/logs/tarnwick.log" 2>/dev/null | head -60
fi
own_processes_end 30 || failed=1
((failed == 0)) && echo "surrogate probe: all checks passed"
exit $failed
