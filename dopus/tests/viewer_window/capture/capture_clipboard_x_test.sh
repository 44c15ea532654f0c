#!/usr/bin/env bash
# A clipboard capture read back from outside wine: the window's own test
# program (under wine) lands a 3 x 2 capture on the Windows clipboard and
# waits; the X clipboard, which wine bridges to it, must offer a PNG among
# its targets, and that PNG, read with xclip, must be the capture's 3 x 2
# pixels (blue, green, red over white, black, grey), as ImageMagick sees it.
#
#   capture_clipboard_x_test.sh VIEWER_WINDOW_TESTS
#
# Exits 77 (skipped) when xclip or ImageMagick is not installed.
set -euo pipefail
tests="$1"
magick=convert-im6.q16
for t in xclip "$magick"; do
  command -v "$t" >/dev/null || { echo "$t is not installed"; exit 77; }
done
work="$(mktemp -d "${TMPDIR:-/tmp}/capture-clipboard-x.XXXXXX")"
run_pid=""
cleanup() {
  touch "$work/done"
  [[ -n "$run_pid" ]] && { wait "$run_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [[ -f "$work/run.txt" ]] && tail -20 "$work/run.txt"; exit 1; }

TW_X_CLIPBOARD_DIR="$(winepath -w "$work")" wine "$tests" \
  --gtest_also_run_disabled_tests --gtest_filter='CaptureDispatch.DISABLED_ClipboardCopyForTheXClipboard' \
  >"$work/run.txt" 2>&1 &
run_pid=$!
for _ in $(seq 1 600); do
  [[ -f "$work/ready" ]] && break
  kill -0 "$run_pid" 2>/dev/null || fail "the test program ended before the capture landed"
  sleep 0.2
done
[[ -f "$work/ready" ]] || fail "the capture never reached the clipboard"

targets=""
for _ in $(seq 1 50); do
  targets="$(timeout 10 xclip -selection clipboard -t TARGETS -o 2>/dev/null || true)"
  grep -qx "image/png" <<< "$targets" && break
  sleep 0.2
done
echo "X clipboard targets: $(tr '\n' ' ' <<< "$targets")"
grep -qx "image/png" <<< "$targets" || fail "the X clipboard offers no image/png"
timeout 20 xclip -selection clipboard -t image/png -o > "$work/clip.png" || fail "xclip could not read the picture"
size="$($magick "$work/clip.png" -format '%w %h' info:)"
[[ "$size" == "3 2" ]] || fail "the clipboard's PNG is $size, not 3 2"
pixels="$($magick "$work/clip.png" -alpha off -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | tr '\n' ' ')"
echo "pixels: $pixels"
[[ "$pixels" == "#0000FF #00FF00 #FF0000 #FFFFFF #000000 #808080 " ]] ||
  fail "the clipboard's pixels are not the capture's"

touch "$work/done"
wait "$run_pid" || fail "the test program failed"
run_pid=""
grep -q "\[  PASSED  \] 1 test" "$work/run.txt" || fail "the test program did not pass its case"
echo "PASS"
