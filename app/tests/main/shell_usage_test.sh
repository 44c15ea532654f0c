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
# EXPECTED_CODE FIRST_LINE ARGS...: once with the output on a pipe, once in a
# file. A run that shows a box instead is cut off after 60 s (code 124).
check() {
  local want="$1" first="$2" rc
  shift 2
  set +e
  timeout 60 wine "$view" "$@" 2>/dev/null | cat > "$work/piped.txt"
  rc="${PIPESTATUS[0]}"
  set -e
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
exit $failed
