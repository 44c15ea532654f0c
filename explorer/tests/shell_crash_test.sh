#!/usr/bin/env bash
# The shell library's crash capture and log inside a host process, under
# wine: a fault in a call that passes through the library writes a text
# record and a minidump into LOCALAPPDATA\Tarnwick\crash and still reaches
# the host's own filter; a fault of the host alone, after the host freed the
# library (which stays pinned), writes nothing and goes straight to the
# host's filter. An abort() the library's call led to is written up and
# still reaches the host's own abort handler; an abort() of the host alone
# only reaches the host's handler. A std::terminate in the library's code
# (crash_terminate_host is built from its units) names the active exception
# and is then written up by the abort handler. The library's log reaches
# tarnwick.log with its banner.
#
#   shell_crash_test.sh HOST DLL TERMINATE_HOST
set -euo pipefail
host="$1" dll="$2" terminate_host="$3"
work="$(mktemp -d "${TMPDIR:-/tmp}/shell-crash.XXXXXX")"
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }
export WINEDEBUG=-all

run() {  # run inside|outside|abort-inside|abort-outside -> output in $work/$1.out, folder $work/$1
  mkdir -p "$work/$1"
  local rc=0 reached='^previous filter 0xC0000005$'
  [[ $1 == abort-* ]] && reached='^previous abort handler$'
  wine "$host" crash "$(winepath -w "$dll")" "$1" "$(winepath -w "$work/$1")" >"$work/$1.out" 2>&1 || rc=$?
  echo "$1: exit $rc"
  [[ $rc == 3 ]] || { fail "$1: the host's handler did not end the process (exit $rc)"; cat "$work/$1.out"; }
  tr -d '\r' <"$work/$1.out" | grep -q "$reached" || fail "$1: the host's own handler was not reached"
}

# The one text record of a run in folder $1 (LOCALAPPDATA), CR removed, on
# standard output; fails the case named $2 when there is not exactly one.
one_record() {
  local records=("$1"/Tarnwick/crash/shell_*.txt)
  if [[ ${#records[@]} == 1 && -f "${records[0]}" ]]; then
    tr -d '\r' <"${records[0]}"
  else
    fail "$2: expected one text record, found: $(ls "$1/Tarnwick/crash" 2>/dev/null | tr '\n' ' ')" >&2
  fi
}

run inside
crash="$work/inside/Tarnwick/crash"
records=("$crash"/shell_*.txt)
dumps=("$crash"/shell_*.dmp)
if [[ ${#records[@]} == 1 && -f "${records[0]}" ]]; then
  record="$(tr -d '\r' <"${records[0]}")"
  grep -q '^host: Explorer thumbnail handler$' <<<"$record" || fail "inside: the record names no host"
  grep -q '^fault: unhandled SEH 0xC0000005 at ' <<<"$record" || fail "inside: the record names no fault"
  grep -Eq '^  #[0-9]{2} tarnwick_shell\.dll(![^ ]+)?\+0x' <<<"$record" || fail "inside: no frame of the library in the stack"
  # Frames whose module has symbols (the system's own) name them.
  grep -Eq '^  #[0-9]{2} [^ !]+\.dll![A-Za-z_][^ ]*\+0x[0-9a-f]+$' <<<"$record" || fail "inside: no frame names its symbol"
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

run abort-inside
record="$(one_record "$work/abort-inside" abort-inside)"
if [[ -n "$record" ]]; then
  grep -q '^fault: unknown$' <<<"$record" || fail "abort-inside: the fault line"
  grep -Eq '^  #[0-9]{2} tarnwick_shell\.dll(![^ ]+)?\+0x' <<<"$record" || fail "abort-inside: no frame of the library"
  grep -Eq '^  #[0-9]{2} shell_host\.exe\+0x' <<<"$record" || fail "abort-inside: no frame of the host's callback"
  dumps=("$work/abort-inside/Tarnwick/crash"/shell_*.dmp)
  [[ -s "${dumps[0]}" && "$(head -c 4 "${dumps[0]}")" == MDMP ]] || fail "abort-inside: no minidump"
else
  fail "abort-inside: no single text record"
fi
grep -q 'crash: abort() in Explorer thumbnail handler' "$work/abort-inside/Tarnwick/logs/tarnwick.log" 2>/dev/null ||
  fail "abort-inside: the log has no abort line"

run abort-outside
leftover="$(find "$work/abort-outside/Tarnwick/crash" -type f 2>/dev/null | head -1)"
[[ -z "$leftover" ]] || fail "abort-outside: an abort() of the host was written up: $leftover"
if grep -q 'crash: abort()' "$work/abort-outside/Tarnwick/logs/tarnwick.log" 2>/dev/null; then
  fail "abort-outside: an abort() of the host was logged as ours"
fi

# std::terminate, with an active exception and with none: the fault text
# the terminate handler sets is the one the abort handler writes.
while IFS='|' read -r how fault; do
  mkdir -p "$work/terminate-$how"
  rc=0
  wine "$terminate_host" "$(winepath -w "$work/terminate-$how")" "$how" >"$work/terminate-$how.out" 2>&1 || rc=$?
  echo "terminate $how: exit $rc"
  [[ $rc == 3 ]] || fail "terminate $how: abort() did not end the process (exit $rc)"
  record="$(one_record "$work/terminate-$how" "terminate $how")"
  if [[ -z "$record" ]]; then
    fail "terminate $how: no single text record"
    continue
  fi
  grep -qxF "fault: $fault" <<<"$record" || fail "terminate $how: the fault line is not '$fault'"
  grep -q '^host: Explorer preview handler$' <<<"$record" || fail "terminate $how: the host line"
  grep -qF "crash: $fault in Explorer preview handler" "$work/terminate-$how/Tarnwick/logs/tarnwick.log" ||
    fail "terminate $how: the log has no terminate line"
done <<'CASES'
throw|std::terminate: unhandled std::runtime_error: the stage of the pane was lost
none|std::terminate with no active exception
CASES

((failed == 0)) && echo "crash capture: all checks passed"
exit $failed
