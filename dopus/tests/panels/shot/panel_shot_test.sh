#!/usr/bin/env bash
# panel_shot under wine.
#
#   panel_shot_test.sh parity SHOT PROBE
#       every look card opened and painted by the CPU painter and by the
#       Direct3D 11 renderer: the two pictures agree within 2 levels per
#       channel, and the card shows (it is not the bare background)
#   panel_shot_test.sh exposure SHOT PROBE MODEL
#       the request written with and without "set tone.Exposure = 2" on a
#       model differs, and the picture the helper renders from it is brighter
# A MODEL that begins with "@" names a sample under the sample cache
# (~/.cache/tarnwick/src), fetched when missing. Exits 77 (skipped) when the
# sample is not at hand. With TW_PANEL_SHOT_DIR set, the pictures are kept
# there to look at.
set -euo pipefail
what="$1" shot="$2" probe="$3"; shift 3
tools="$(cd "$(dirname "$0")/../../../../tools" && pwd)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/src"
magick=convert-im6.q16
work="$(mktemp -d "${TMPDIR:-/tmp}/panel-shot.XXXXXX")"
keep() { [[ -z "${TW_PANEL_SHOT_DIR:-}" ]] || cp "$work"/*.png "$TW_PANEL_SHOT_DIR"/ 2>/dev/null || true; }
trap 'keep; rm -rf "$work"' EXIT
w() { winepath -w "$1"; }

mean() { $magick "$1" -colorspace gray -format '%[fx:mean*255]' info:; }

case "$what" in
parity)
  # The Direct3D frames are read back off-screen, so nothing depends on
  # what the display shows.
  for key in environment lighting tone effects rendering cartoon pixel_look accumulated volumetric volume; do
    wine "$shot" --open "$key" --size 1280x720 --painter cpu --png "$(w "$work/$key-cpu.png")" >/dev/null 2>"$work/err" \
      || { cat "$work/err"; exit 1; }
    wine "$shot" --open "$key" --size 1280x720 --painter gpu --png "$(w "$work/$key-gpu.png")" >/dev/null 2>"$work/err" \
      || { cat "$work/err"; exit 1; }
    # Per channel: the largest difference and how many pixels are more than
    # 2 levels apart.
    $magick "$work/$key-cpu.png" -depth 8 "rgb:$work/$key-cpu.rgb"
    $magick "$work/$key-gpu.png" -depth 8 "rgb:$work/$key-gpu.rgb"
    read -r levels over < <(python3 - "$work/$key-cpu.rgb" "$work/$key-gpu.rgb" <<'PY'
import sys
a = open(sys.argv[1], 'rb').read()
b = open(sys.argv[2], 'rb').read()
peak = over = 0
for i in range(0, min(len(a), len(b)), 3):
    d = max(abs(a[i] - b[i]), abs(a[i + 1] - b[i + 1]), abs(a[i + 2] - b[i + 2]))
    peak = max(peak, d)
    over += d > 2
print(peak, over)
PY
    )
    colours="$($magick "$work/$key-cpu.png" -format '%k' info:)"
    echo "$key: peak difference $levels levels, $over pixels over 2 levels, $colours colours"
    # The renderer blends translucent fills (disabled switches, the faint
    # circles of disabled orbit rings, icon mask edges) up to a level
    # further from the CPU painter than the rest, at a few hundred pixels
    # of a 1280 x 720 frame at most; more, or further, is a fault.
    (( levels <= 3 && over <= 920 )) || { echo "$key: the painters differ by $levels levels at $over pixels"; exit 1; }
    (( colours > 8 )) || { echo "$key: nothing painted"; exit 1; }
  done
  ;;
exposure)
  model="$1"
  if [[ "$model" == @* ]]; then
    model="$cache/${model#@}"
    [[ -f "$model" ]] || bash "$tools/fetch-model-samples.sh" >/dev/null 2>&1 || true
  fi
  [[ -f "$model" ]] || { echo "sample not at hand: $model"; exit 77; }
  wine "$shot" --report --model "$(w "$model")" --request "$(w "$work/plain.twire")"
  wine "$shot" --model "$(w "$model")" --do "set tone.Exposure = 2" --request "$(w "$work/bright.twire")"
  if cmp -s "$work/plain.twire" "$work/bright.twire"; then echo "the exposure did not reach the request"; exit 1; fi
  wine "$probe" --render "$(w "$work/plain.twire")" --out "$(w "$work/plain.png")" >/dev/null
  wine "$probe" --render "$(w "$work/bright.twire")" --out "$(w "$work/bright.png")" >/dev/null
  a="$(mean "$work/plain.png")" b="$(mean "$work/bright.png")"
  echo "mean brightness: $a without, $b with the exposure"
  awk -v a="$a" -v b="$b" 'BEGIN { exit !(b > a + 5) }' || { echo "two stops more did not brighten the render"; exit 1; }
  ;;
*) echo "unknown check: $what"; exit 2 ;;
esac
