#!/usr/bin/env bash
# The shell library's crash capture and log inside a host process, under
# wine: a fault in a call that passes through the library writes a text
# record and a minidump into LOCALAPPDATA\Tarnwick\crash and still reaches
# the host's own filter; a fault of the host alone, after the host freed the
# library (which stays pinned), writes nothing and goes straight to the
# host's filter. The library's log reaches tarnwick.log with its banner.
#
#   shell_crash_test.sh HOST DLL
set -euo pipefail
host="$1" dll="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/shell-crash.XXXXXX")"
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }
export WINEDEBUG=-all

run() {  # run inside|outside -> output in $work/$1.out, folder $work/$1
  mkdir -p "$work/$1"
  local rc=0
  wine "$host" crash "$(winepath -w "$dll")" "$1" "$(winepath -w "$work/$1")" >"$work/$1.out" 2>&1 || rc=$?
  echo "$1: exit $rc"
  [[ $rc == 3 ]] || { fail "$1: the host's filter did not end the process (exit $rc)"; cat "$work/$1.out"; }
  tr -d '\r' <"$work/$1.out" | grep -q '^previous filter 0xC0000005$' || fail "$1: the host's filter was not reached"
}

run inside
crash="$work/inside/Tarnwick/crash"
records=("$crash"/shell_*.txt)
dumps=("$crash"/shell_*.dmp)
if [[ ${#records[@]} == 1 && -f "${records[0]}" ]]; then
  record="$(tr -d '\r' <"${records[0]}")"
  grep -q '^host: Explorer thumbnail handler$' <<<"$record" || fail "inside: the record names no host"
  grep -q '^fault: unhandled SEH 0xC0000005 at ' <<<"$record" || fail "inside: the record names no fault"
  grep -Eq '^  #[0-9]{2} tarnwick_shell\.dll\+0x' <<<"$record" || fail "inside: no frame of the library in the stack"
  grep -q '^preview known: no (nothing was being previewed)$' <<<"$record" || fail "inside: preview line"
  [[ "${dumps[0]%.dmp}" == "${records[0]%.txt}" && -s "${dumps[0]}" ]] || fail "inside: no minidump beside the record"
  [[ "$(head -c 4 "${dumps[0]}")" == MDMP ]] || fail "inside: the dump is not a minidump"
else
  fail "inside: expected one text record, found: $(ls "$crash" 2>/dev/null | tr '\n' ' ')"
fi
log="$work/inside/Tarnwick/logs/tarnwick.log"
if [[ -f "$log" ]]; then
  grep -q 'Tarnwick 1.1.3 Explorer thumbnail handler loaded (release build, log level INFO)' "$log" ||
    fail "the log has no banner"
  grep -Eq 'shell: this module is .*tarnwick_shell\.dll' "$log" || fail "the log does not name the module"
  grep -q 'writes a minidump' "$log" || fail "the arming notice does not name the minidump"
  grep -q 'crash: unhandled SEH 0xC0000005' "$log" || fail "the log has no fault line"
else
  fail "no tarnwick.log under the host's LOCALAPPDATA"
fi

run outside
tr -d '\r' <"$work/outside.out" | grep -q '^pinned$' || fail "outside: the library was unloaded after arming"
leftover="$(find "$work/outside/Tarnwick/crash" -type f 2>/dev/null | head -1)"
[[ -z "$leftover" ]] || fail "outside: a fault of the host was written up: $leftover"
if grep -q 'crash: unhandled SEH' "$work/outside/Tarnwick/logs/tarnwick.log" 2>/dev/null; then
  fail "outside: a fault of the host was logged as ours"
fi

((failed == 0)) && echo "crash capture: all checks passed"
exit $failed
