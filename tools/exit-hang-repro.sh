#!/usr/bin/env bash
# Runs many copies of one Windows test case at once beside busy loops and
# names every run that printed gtest's PASSED line and was still alive, or
# whose output pipe was still held open, GRACE seconds later.
#
#   tools/exit-hang-repro.sh EXE FILTER [RUNS] [AT_ONCE] [BUSY] [GRACE] [BURST]
#
# EXE is a path of the Windows build (build/windows/...); FILTER a gtest
# filter. Defaults: 48 runs, 12 at once, 20 busy loops, 20 s of grace. A
# hung run's host stacks (gdb) go to OUT/hang-N.gdb before it is killed;
# OUT is printed at the end. The exit status is the number of hung runs
# (capped at 100), or 101 when a run failed outright.
#
# With BURST, the runs come in bursts of that many with a pause of 5 s
# between them (every run ended), as in a whole test run whose GUI and GPU
# programs come and go: wine's desktop process ends in the pause and the
# burst's first program starts it again.
set -o pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exe="$(readlink -f "$1")" filter="$2"
runs="${3:-48}" at_once="${4:-12}" busy="${5:-20}" grace="${6:-20}" burst="${7:-0}"
out="$(mktemp -d /tmp/exit-hang.XXXXXX)"

# shellcheck source=tools/wine-env.sh
source "$root/tools/wine-env.sh"
busy_pids=()
cleanup() {
  local p
  for p in "${busy_pids[@]}"; do kill "$p" 2>/dev/null; done
  stop_wine_env
}
trap cleanup EXIT
start_wine_env || exit 1
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/src"
export TW_SAMPLE_CACHE="Z:$cache" TW_TESTDATA="$root/testdata"

for ((k = 0; k < busy; k++)); do
  (while :; do :; done) &
  busy_pids+=($!)
done

# Every live run: its pid, its number, and when PASSED was first seen.
declare -A pid_of passed_at
hung=0 failed=0 done_runs=0 next=0
# As under ctest, the program's output goes to a pipe whose reader ends at
# its end of file: a process that inherited the pipe holds the run up too.
declare -A reader_of
start_run() {
  local n=$1
  mkfifo "$out/pipe-$n"
  cat "$out/pipe-$n" >"$out/run-$n.log" &
  reader_of[$n]=$!
  WINEDEBUG="${EXIT_HANG_WINEDEBUG:-$WINEDEBUG}" wine "$exe" --gtest_filter="$filter" >"$out/pipe-$n" 2>&1 &
  pid_of[$n]=$!
}
# The processes that hold run N's pipe open.
pipe_holders() {
  local n=$1 p
  for p in /proc/[0-9]*; do
    ls -l "$p/fd" 2>/dev/null | grep -q " $out/pipe-$n\$" || continue
    echo "${p#/proc/} $(tr '\0' ' ' <"$p/cmdline" 2>/dev/null)"
  done
}
finish_run() {  # finish_run N: the run has ended; its status counts
  local n=$1 rc=0
  wait "${pid_of[$n]}" || rc=$?
  if ((rc != 0)); then
    echo "run $n: exit status $rc (log $out/run-$n.log)"
    failed=$((failed + 1))
  fi
  wait "${reader_of[$n]}" 2>/dev/null
  unset "pid_of[$n]" "passed_at[$n]"
  done_runs=$((done_runs + 1))
}
while ((done_runs < runs)); do
  while ((${#pid_of[@]} < at_once && next < runs)); do
    if ((burst > 0 && next > 0 && next % burst == 0)); then
      ((${#pid_of[@]} == 0)) || break
      [[ -n "${paused:-}" ]] || { sleep 5; paused=1; }
    fi
    paused=
    start_run "$next"
    next=$((next + 1))
  done
  sleep 1
  now=$(date +%s)
  for n in "${!pid_of[@]}"; do
    pid=${pid_of[$n]}
    if ! process_runs "$pid" && ! process_runs "${reader_of[$n]}"; then
      finish_run "$n"
      continue
    fi
    if [[ -z "${passed_at[$n]:-}" ]] && grep -q '^\[  PASSED  \]' "$out/run-$n.log" 2>/dev/null; then
      passed_at[$n]=$now
    fi
    # A run that ended without its result but left its pipe held is timed too.
    [[ -z "${passed_at[$n]:-}" ]] && ! process_runs "$pid" && passed_at[$n]=$now
    if [[ -n "${passed_at[$n]:-}" ]] && ((now - passed_at[$n] >= grace)); then
      if process_runs "$pid"; then
        echo "run $n: PASSED ${grace}s ago and still running (pid $pid); stacks in $out/hang-$n.gdb"
        gdb -p "$pid" -batch -ex 'info threads' -ex 'thread apply all bt' >"$out/hang-$n.gdb" 2>&1
      else
        echo "run $n: PASSED ${grace}s ago, ended, but its output is still held open; see $out/hang-$n.gdb"
      fi
      { echo "holders of the output pipe:"; pipe_holders "$n"; } >>"$out/hang-$n.gdb"
      kill -9 "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
      kill "${reader_of[$n]}" 2>/dev/null
      wait "${reader_of[$n]}" 2>/dev/null
      unset "pid_of[$n]" "passed_at[$n]"
      done_runs=$((done_runs + 1))
      hung=$((hung + 1))
    fi
  done
done
echo "exit-hang: $runs runs of $filter, $at_once at once, bursts of ${burst} (0: none), $busy busy loops, load $(cut -d' ' -f1-3 /proc/loadavg):" \
     "$hung held up after PASSED (alive, or output held open), $failed failed; logs in $out"
((failed == 0)) || exit 101
exit $((hung > 100 ? 100 : hung))
