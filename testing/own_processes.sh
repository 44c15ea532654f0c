# Sourced by test scripts: the Windows programs a test starts under wine,
# and those they start in turn, inherit a mark in their environment; at its
# end the test waits a while for every marked program still running, then
# ends it and names it, so that no process of the test outlives it (or holds
# its output open for whatever reads it).
#
#   own_processes_mark                 gives this script and its children the mark
#   own_processes                      the ids of the marked programs running now
#   own_processes_end SECONDS          waits up to SECONDS for them to end by
#                                      themselves, then kills and names those
#                                      left; status 1 when any was left

own_processes_mark() {
  TW_TEST_MARK="tw-test-$$-$RANDOM$RANDOM"
  export TW_TEST_MARK
}

# A Windows program under wine runs as wine's loader (its server does not);
# the test's own shells and tools carry the mark too, but are none.
is_wine_program() {  # is_wine_program /proc/PID
  local exe
  exe="$(readlink "$1/exe" 2>/dev/null)" || return 1
  [[ "$exe" == */wine64* && "$exe" != */wineserver* ]]
}

# One grep reads every process's environment: a shell loop over /proc with a
# pipe per process takes about a second on a busy machine, ten times the
# wait between two looks.
own_processes() {
  local file pid
  [[ -n "${TW_TEST_MARK:-}" ]] || return 0
  while IFS= read -r file; do
    pid="${file#/proc/}"
    pid="${pid%/environ}"
    [[ "$pid" != "$$" ]] || continue
    is_wine_program "/proc/$pid" || continue
    [[ "$(cut -d' ' -f3 "/proc/$pid/stat" 2>/dev/null)" != Z ]] || continue
    echo "$pid"
  done < <(grep -lsxzF "TW_TEST_MARK=$TW_TEST_MARK" /proc/[0-9]*/environ 2>/dev/null)
}

# The wait is measured in seconds, not in looks.
own_processes_end() {  # own_processes_end SECONDS
  local limit="$1" deadline pid left=0
  deadline=$((SECONDS + limit))
  while :; do
    [[ -z "$(own_processes)" ]] && return 0
    ((SECONDS < deadline)) || break
    sleep 0.1
  done
  for pid in $(own_processes); do
    echo "FAILED: a program this test started still ran ${limit} s after its end; ended it:" \
      "pid $pid, $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)," \
      "$(ls "/proc/$pid/task" 2>/dev/null | wc -l) thread(s), $(ps -o pcpu= -p "$pid" 2>/dev/null | tr -d ' ')% CPU"
    kill -9 "$pid" 2>/dev/null || true
    left=1
  done
  return $left
}
