#!/usr/bin/env bash
# Turntables recorded by the viewer window read by other tools: the window's
# own test program (under wine) records a GIF and an APNG through control
# jobs and a PNG sequence through the record press into a folder of this
# run; ffprobe (Debian's ffmpeg) must read the movies with their codec, size
# and 6 frames, `pngcheck -v` must find the APNG's acTL, fcTL and fdAT
# chunks in order and every frame of the sequence clean, and ImageMagick
# must count 6 frames of the GIF, not all alike. Then the walking man's clip
# recorded as a GIF: ffprobe reads it, and ImageMagick finds each frame a
# pose of its own (the last, at the clip's end, may be its start again).
#
#   recordings_tools_test.sh VIEWER_WINDOW_TESTS
#
# Exits 77 (skipped) when none of the tools can be had.
set -euo pipefail
tests="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/recordings-tools.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

TW_RECORD_OUT="$(winepath -w "$work")" wine "$tests" --gtest_filter='RecordWindow.*' >"$work/run.txt" 2>&1 ||
  { cat "$work/run.txt"; fail "the recording test program failed"; }
grep -q "SKIPPED" "$work/run.txt" && { grep SKIPPED "$work/run.txt"; exit 77; }
[[ -f "$work/spin.gif" && -f "$work/spin.png" && -d "$work/spider_turntable" ]] ||
  { cat "$work/run.txt"; ls -la "$work"; fail "the recordings were not written"; }

checked=0
if command -v ffprobe >/dev/null; then
  for f in spin.gif spin.png; do
    read -r codec width height frames < <(ffprobe -v error -select_streams v:0 -count_frames \
      -show_entries stream=codec_name,width,height,nb_read_frames -of csv=p=0 "$work/$f" | tr ',' ' ')
    echo "ffprobe: $f is $codec ${width}x$height, $frames frames"
    case "$f" in
      *.gif) [[ "$codec" == "gif" ]] || fail "$f is not read as GIF" ;;
      *.png) [[ "$codec" == "apng" ]] || fail "$f is not read as APNG" ;;
    esac
    [[ "$width" == 96 && "$height" == 64 ]] || fail "$f is ${width}x$height, not the pane's 96x64"
    [[ "$frames" == 6 ]] || fail "$f has $frames frames, not 6"
  done
  checked=$((checked + 1))
else
  echo "ffprobe (Debian's ffmpeg) is not installed"
fi
if command -v pngcheck >/dev/null; then
  pngcheck -v "$work/spin.png" > "$work/apng.txt" 2>&1 || { cat "$work/apng.txt"; fail "pngcheck refuses the APNG"; }
  grep -q "acTL" "$work/apng.txt" || fail "the APNG has no acTL"
  fctl="$(grep -c "chunk fcTL" "$work/apng.txt")"
  [[ "$fctl" == 6 ]] || fail "the APNG has $fctl fcTL chunks, not 6"
  for frame in "$work"/spider_turntable/frame_*.png; do
    pngcheck -q "$frame" || fail "pngcheck refuses $frame"
  done
  [[ "$(ls "$work"/spider_turntable | wc -l)" == 4 ]] || fail "the sequence does not hold 4 frames"
  checked=$((checked + 1))
else
  echo "pngcheck is not installed"
fi
if command -v convert-im6.q16 >/dev/null; then
  count="$(convert-im6.q16 "$work/spin.gif" -format '%n\n' info: | head -n 1)"
  [[ "$count" == 6 ]] || fail "ImageMagick counts $count frames in the GIF"
  convert-im6.q16 "$work/spin.gif" -coalesce "$work/f_%d.png"
  [[ "$(md5sum "$work"/f_*.png | awk '{print $1}' | sort -u | wc -l)" -gt 1 ]] || fail "every GIF frame is the same"
  checked=$((checked + 1))
else
  echo "ImageMagick is not installed"
fi

# The walking man's clip as a GIF: every frame read, each a pose of its own.
TW_RECORD_OUT="$(winepath -w "$work")" wine "$tests" --gtest_filter='ClipRecording.*' >"$work/clip.txt" 2>&1 ||
  { cat "$work/clip.txt"; fail "the clip recording test program failed"; }
if [[ -f "$work/walk.gif" ]]; then
  if command -v ffprobe >/dev/null; then
    read -r codec width height frames < <(ffprobe -v error -select_streams v:0 -count_frames \
      -show_entries stream=codec_name,width,height,nb_read_frames -of csv=p=0 "$work/walk.gif" | tr ',' ' ')
    echo "ffprobe: walk.gif is $codec ${width}x$height, $frames frames"
    [[ "$codec" == "gif" && "$width" == 64 && "$height" == 96 ]] || fail "walk.gif is $codec ${width}x$height"
    [[ "$frames" -gt 2 ]] || fail "walk.gif has $frames frames"
  fi
  if command -v convert-im6.q16 >/dev/null; then
    count="$(convert-im6.q16 "$work/walk.gif" -format '%n\n' info: | head -n 1)"
    convert-im6.q16 "$work/walk.gif" -coalesce "$work/w_%d.png"
    distinct="$(md5sum "$work"/w_*.png | awk '{print $1}' | sort -u | wc -l)"
    echo "ImageMagick: walk.gif has $count frames, $distinct different"
    # The last frame sits at the clip's end, which a looping clip shares
    # with its start; every other frame is a pose of its own.
    [[ "$distinct" -ge $((count - 1)) && "$count" -gt 2 ]] || fail "frames of the clip repeat a pose"
  fi
else
  grep SKIPPED "$work/clip.txt" || true
fi
[[ "$checked" -gt 0 ]] || exit 77
echo "PASS"
