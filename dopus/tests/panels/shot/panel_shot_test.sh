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
# sample is not at hand.
set -euo pipefail
what="$1" shot="$2" probe="$3"; shift 3
tools="$(cd "$(dirname "$0")/../../../../tools" && pwd)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/src"
magick=convert-im6.q16
work="$(mktemp -d "${TMPDIR:-/tmp}/panel-shot.XXXXXX")"
trap 'rm -rf "$work"' EXIT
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
    peak="$(compare -metric PAE "$work/$key-cpu.png" "$work/$key-gpu.png" null: 2>&1 | sed 's/ .*//' || true)"
    # PAE is in quantum units of 65535 for 8-bit pictures read by the Q16 build.
    levels="$(awk -v p="$peak" 'BEGIN { printf "%d", (p + 0) / 257 + 0.5 }')"
    colours="$($magick "$work/$key-cpu.png" -format '%k' info:)"
    echo "$key: peak difference $levels levels, $colours colours"
    (( levels <= 2 )) || { echo "$key: the painters differ by $levels levels"; exit 1; }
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
