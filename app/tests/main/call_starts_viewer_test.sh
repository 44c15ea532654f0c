#!/usr/bin/env bash
# `--call` with no viewer serving starts one, and the call's output ends
# with the call: the started viewer holds nothing of its caller's, so a
# script reading the answer through a pipe, or writing it to a file, is
# never kept waiting on the viewer that goes on serving.
#
#   call_starts_viewer_test.sh VIEW
set -euo pipefail
view="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/call-starts-viewer.XXXXXX")"
endpoint="callstart$$"
started_pids() { pgrep -f -- "--serve-name $endpoint" || true; }
stop_started() {
  local pid
  for pid in $(started_pids); do kill "$pid" 2>/dev/null || true; done
  for _ in $(seq 1 50); do
    [[ -z "$(started_pids)" ]] && break
    sleep 0.2
  done
  for pid in $(started_pids); do kill -9 "$pid" 2>/dev/null || true; done
}
trap 'stop_started; rm -rf "$work"' EXIT
failed=0

# The first call finds no viewer and starts one; the pipe must end when the
# call does, although the viewer it started runs on.
set +e
timeout 120 wine "$view" --serve-name "$endpoint" --call status 2>/dev/null | cat > "$work/piped.txt"
rc="${PIPESTATUS[0]}"
set -e
if [[ "$rc" == 124 ]]; then
  echo "FAIL: the piped call did not end within 120 s (the started viewer held the pipe)"
  failed=1
elif [[ "$rc" != 0 ]]; then
  echo "FAIL: the first call exited $rc: $(head -n 3 "$work/piped.txt")"
  failed=1
fi
[[ -n "$(started_pids)" ]] || { echo "FAIL: no serving viewer runs after the first call"; failed=1; }
grep -q "." "$work/piped.txt" || { echo "FAIL: the first call printed nothing"; failed=1; }

# The started viewer keeps none of the caller's files open either.
for pid in $(started_pids); do
  if ls -l "/proc/$pid/fd" 2>/dev/null | grep -q "$work"; then
    echo "FAIL: the started viewer (pid $pid) holds a file of its caller's: $(ls -l "/proc/$pid/fd" | grep "$work")"
    failed=1
  fi
done

# A second call into a file goes to the running viewer and ends too.
set +e
timeout 60 wine "$view" --serve-name "$endpoint" --call status > "$work/second.txt" 2>/dev/null
rc=$?
set -e
[[ "$rc" == 0 ]] || { echo "FAIL: the second call exited $rc"; failed=1; }
for pid in $(started_pids); do
  if ls -l "/proc/$pid/fd" 2>/dev/null | grep -q "$work"; then
    echo "FAIL: the started viewer holds the second caller's file"
    failed=1
  fi
done
((failed)) || echo "the piped call ended with its answer: $(head -n 1 "$work/piped.txt" | tr -d '\r')"
exit $failed
