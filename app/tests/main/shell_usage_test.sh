#!/usr/bin/env bash
# The program started from a shell, as a user types it: its usage and its
# command-line errors are printed on its output (a pipe, a file) and it exits
# with their codes, instead of waiting on a message box nobody answers.
#
#   shell_usage_test.sh VIEW
set -euo pipefail
view="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/shell-usage.XXXXXX")"
trap 'rm -rf "$work"' EXIT
failed=0
# OUT ARGS...: the viewer's output through a pipe into OUT, its exit code in
# the caller's rc. A run that shows a box instead is cut off after 60 s
# (code 124).
run_piped() {
  local out="$1"
  shift
  set +e
  timeout 60 wine "$view" "$@" 2>/dev/null | cat > "$out"
  rc="${PIPESTATUS[0]}"
  set -e
}
# EXPECTED_CODE FIRST_LINE ARGS...: once with the output on a pipe, once in a
# file.
check() {
  local want="$1" first="$2" rc
  shift 2
  run_piped "$work/piped.txt" "$@"
  if [[ "$rc" != "$want" ]] || [[ "$(head -n 1 "$work/piped.txt" | tr -d '\r')" != "$first" ]]; then
    echo "FAIL: $* on a pipe: exit $rc (want $want), first line: $(head -n 1 "$work/piped.txt")"
    failed=1
  fi
  set +e
  timeout 60 wine "$view" "$@" > "$work/file.txt" 2>/dev/null
  rc=$?
  set -e
  if [[ "$rc" != "$want" ]] || ! cmp -s "$work/piped.txt" "$work/file.txt"; then
    echo "FAIL: $* into a file: exit $rc (want $want), or the text differs from the piped one"
    failed=1
  fi
}
check 2 "Unknown option --bogus-option" --bogus-option
check 0 "Tarnwick viewer" --help
check 2 "--size takes WxH, such as 1280x720" --serve --size 0x0
grep -q "^  tarnwick_view.exe --register " "$work/piped.txt" || { echo "FAIL: no usage after the size error"; failed=1; }
# The registrations say what they did, or why not, on the output they were
# given (a refusal with its reason, not only in the log).
says() {  # says WANT_CODE PATTERN ARGS...
  local want="$1" pattern="$2" rc
  shift 2
  run_piped "$work/said.txt" "$@"
  if [[ "$want" != any && "$rc" != "$want" ]] || ! grep -Eq "$pattern" "$work/said.txt"; then
    echo "FAIL: $*: exit $rc, said: $(head -n 2 "$work/said.txt")"
    failed=1
  fi
}
says 0 "^Tarnwick is offered under Open with for [0-9]+ file types" --register
grep -q " \.glb .* \.exr " "$work/said.txt" || { echo "FAIL: --register does not name the extensions"; failed=1; }
says 0 "^Tarnwick's file types are withdrawn for this user" --unregister
# Where the Task Scheduler makes the task (Windows) it is registered, and
# removed again; where it cannot (wine has no logon trigger) the reason.
says any "^The export agent's logon task (is registered|was not registered: .+\(0x[0-9a-f]{8}\))" --register-agent
# What the other agent switches did or found: the task removed (or none
# there), the task's state and whether an agent runs, the agent ended (or
# none running).
says 0 "^(The export agent's logon task is removed|No export agent logon task was registered)" --unregister-agent
says 1 "^No export agent logon task is registered" --agent-task-status
grep -Eq "^(No export agent|An export agent) is running now" "$work/said.txt" ||
  { echo "FAIL: --agent-task-status does not say whether an agent runs"; failed=1; }
says 0 "^(No export agent was running|The export agent has ended; its logon task is kept)" --stop-agent
exit $failed
