#!/usr/bin/env bash
# `tarnwick_probe --capture-bench MODEL DIR --frames 24` under wine with the
# real render helper, and its files read by other programs on the host: the
# 1920 x 1080 still (not blank, framing the model as the probe's thumbnail
# of it does), the GIF and APNG turntables by ffprobe
# (codec, size, 24 frames, durations), the APNG by `pngcheck -v` (acTL, the
# fcTL/fdAT sequence, CRCs) and both by ImageMagick (24 frames, each unlike
# the one before). No H.264 encoder is installed under wine, so the probe
# must answer that MP4 needs the Media Feature Pack.
#
#   capture_bench_test.sh PROBE MODEL
# A MODEL that begins with "@" names a sample under the sample cache. Exits
# 77 (skipped) when the sample or a reading program is not at hand.
set -euo pipefail
probe="$1" model="$2"
tools="$(cd "$(dirname "$0")/../../tools" && pwd)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/src"
if [[ "$model" == @* ]]; then
  model="$cache/${model#@}"
  [[ -f "$model" ]] || bash "$tools/fetch-model-samples.sh" >/dev/null 2>&1 || true
fi
[[ -f "$model" ]] || { echo "sample not at hand: $model"; exit 77; }
for tool in ffprobe pngcheck convert-im6.q16; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
work="$(mktemp -d "${TMPDIR:-/tmp}/capture-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

wine "$probe" --capture-bench "$(winepath -w "$model")" "$(winepath -w "$work")" --frames 24 > "$work/out.txt" 2>&1 \
  || { cat "$work/out.txt"; fail "the probe failed"; }
cat "$work/out.txt"
grep -q '^mp4: MP4 needs the Media Feature Pack\.$' "$work/out.txt" || fail "no MP4 refusal"
for f in still.png turntable.gif turntable.png; do [[ -s "$work/$f" ]] || fail "$f was not written"; done
# Nothing else is left beside them: no part files, no scratch file.
left="$(cd "$work" && ls | grep -v -x -e out.txt -e still.png -e turntable.gif -e turntable.png || true)"
[[ -z "$left" ]] || fail "left behind: $left"

[[ "$(convert-im6.q16 "$work/still.png" -format '%w %h' info:)" == "1920 1080" ]] || fail "still size"
colours="$(convert-im6.q16 "$work/still.png" -format '%k' info:)"
(( colours > 16 )) || fail "the still is blank ($colours colours)"

# The still frames the model as the probe's thumbnail does (the vertical
# field of view binds for any frame at least as wide as tall): the still's
# centre square shrunk to the thumbnail's size is the thumbnail, model,
# shadow and floor in place (under 1% of the pixels more than 24 levels
# apart; a model framed larger, smaller or off centre differs on far more).
wine "$probe" "$(winepath -w "$model")" "$(winepath -w "$work/thumb.png")" --size 540 > "$work/thumb.txt" 2>&1 \
  || { cat "$work/thumb.txt"; fail "the thumbnail failed"; }
[[ "$(convert-im6.q16 "$work/thumb.png" -format '%w %h' info:)" == "540 540" ]] || fail "thumbnail size"
convert-im6.q16 "$work/still.png" -gravity center -crop 1080x1080+0+0 +repage -resize '540x540!' -alpha off \
  -depth 8 "rgb:$work/still.rgb"
convert-im6.q16 "$work/thumb.png" -alpha off -depth 8 "rgb:$work/thumb.rgb"
python3 - "$work/still.rgb" "$work/thumb.rgb" <<'PY' || fail "the still does not frame the model as the thumbnail does"
import sys
size = 540
still, thumb = (open(p, "rb").read() for p in sys.argv[1:3])
assert len(still) == len(thumb) == size * size * 3
apart = sum(1 for i in range(0, size * size * 3, 3) if max(abs(still[i + c] - thumb[i + c]) for c in range(3)) > 24)
print(f"still against thumbnail: {apart} of {size * size} pixels more than 24 levels apart")
sys.exit(0 if apart < size * size // 100 else 1)
PY

probe_stream() {  # FILE CODEC DURATION
  local out
  out="$(ffprobe -v error -count_frames -select_streams v:0 \
    -show_entries stream=codec_name,width,height,nb_read_frames:frame=pkt_duration_time \
    -of default=noprint_wrappers=1 "$1")"
  grep -qx "codec_name=$2" <<<"$out" || fail "$1: codec ($out)"
  grep -qx "width=512" <<<"$out" && grep -qx "height=512" <<<"$out" || fail "$1: size"
  grep -qx "nb_read_frames=24" <<<"$out" || fail "$1: frame count"
  (( $(grep -c "pkt_duration_time=$3" <<<"$out") == 24 )) || fail "$1: durations ($out)"
}
probe_stream "$work/turntable.gif" gif 0.040000
probe_stream "$work/turntable.png" apng 0.0416

check="$(pngcheck -v "$work/turntable.png")" || fail "pngcheck: $check"
grep -q "No errors detected" <<<"$check" || fail "pngcheck: $check"
(( $(grep -c "chunk acTL" <<<"$check") == 1 )) || fail "acTL"
(( $(grep -c "chunk fcTL" <<<"$check") == 24 )) || fail "fcTL"
(( $(grep -c "chunk fdAT" <<<"$check") == 23 )) || fail "fdAT"

for input in "$work/turntable.gif" "apng:$work/turntable.png"; do
  hashes="$(convert-im6.q16 "$input" -coalesce -format '%#\n' info:)"
  (( $(wc -l <<<"$hashes") == 24 )) || fail "$input: $(wc -l <<<"$hashes") frames"
  (( $(uniq <<<"$hashes" | wc -l) == 24 )) || fail "$input: frames repeat"
done
echo "capture bench: still, GIF and APNG read back"
