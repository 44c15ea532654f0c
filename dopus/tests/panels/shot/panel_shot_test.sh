#!/usr/bin/env bash
# panel_shot under wine.
#
#   panel_shot_test.sh parity SHOT PROBE
#       every look card opened and painted by the CPU painter and by the
#       Direct3D 11 renderer: the two pictures agree within 2 levels per
#       channel at every pixel, and the card shows (it is not the bare
#       background)
#   panel_shot_test.sh exposure SHOT PROBE MODEL
#       the request written with and without "set tone.Exposure = 2" on a
#       model differs, and the picture the helper renders from it is brighter
#   panel_shot_test.sh cards SHOT PROBE
#       the model, measure, print and list cards painted by both painters
#       agree as the look cards do
#   panel_shot_test.sh sizes SHOT PROBE MODEL MODEL
#       the SIZE card of each model shows millimetre sizes, and the two
#       models' sizes differ
#   panel_shot_test.sh shots SHOT PROBE
#       a built-in template picked on the shots card lists its shots as
#       rows (number, name, size, output), a press on another template's
#       tile lists that one's, and both painters agree on the card
#   panel_shot_test.sh setups SHOT PROBE
#       a setup saved in one run and loaded in the next (the store of the
#       test's own wine prefix) gives back the request the first run wrote
#   panel_shot_test.sh shading SHOT PROBE MODEL
#       another shading mode's tile changes the request and its render
#   panel_shot_test.sh motion SHOT PROBE
#       the capture, presentation, timeline, rig, weight-paint, sprite,
#       recent and scripts cards painted by both painters agree as the look
#       cards do
#   panel_shot_test.sh summaries SHOT PROBE MODEL
#       the still sizes of two panes, the record sheet without an H.264
#       encoder, the sprite grid and a model's clips in the clip grid
#   panel_shot_test.sh drag SHOT PROBE MODEL
#       the exposure slider dragged from a quarter to three quarters of its
#       track through the panel's pointer routing changes the request, and
#       the render from it is brighter; the catalogue lists the slider
#   panel_shot_test.sh image_cards SHOT PROBE MAP GIF
#       every card of the image panel opened over a picture that fills it
#       (the map, an animated GIF, a cut-out made here), its rows printed
#       and painted by both painters, which agree as the look cards do; the
#       Frames card counts the GIF's frames and the Alpha card names a
#       straight cut-out
#   panel_shot_test.sh portfolio SHOT PROBE
#       the portfolio key typed through a control line is painted as bullets
#       and shows in no output: values, catalogue, text runs, errors
#   panel_shot_test.sh image SHOT PROBE RENDER MAP
#       the image panel's Light cards over the map: the Direction row names
#       azimuth and elevation; the Probes card's picture rendered by the
#       real helper on the first open, read from the cache on the second
#       (the CPU and Direct3D 11 pictures of it agreeing), rendered again
#       once the map changed on disk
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

sample() {
  local model="$1"
  if [[ "$model" == @* ]]; then
    model="$cache/${model#@}"
    [[ -f "$model" ]] || bash "$tools/fetch-model-samples.sh" >/dev/null 2>&1 || true
  fi
  [[ -f "$model" ]] || { echo "sample not at hand: $model" >&2; exit 77; }
  echo "$model"
}

# Per channel: the largest difference and how many pixels are more than 2
# levels apart.
compare_painters() {
  local key="$1"
  $magick "$work/$key-cpu.png" -depth 8 "rgb:$work/$key-cpu.rgb"
  $magick "$work/$key-gpu.png" -depth 8 "rgb:$work/$key-gpu.rgb"
  python3 - "$work/$key-cpu.rgb" "$work/$key-gpu.rgb" <<'PY'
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
}

# shot_once OUT.png ARGS...: panel_shot ARGS --png OUT.png, which must end
# with 0. Under wine a process has one second to be gone once its last
# thread has ended, or the wine server kills it (SIGKILL: status 137, nothing
# on its error output); on a loaded machine a Direct3D 11 run's exit (the
# system's graphics libraries tearing down) can take longer. A run killed so
# after it wrote its picture is made once more, and said so; any other
# failure, or a second kill, fails.
shot_once() {
  local out="$1" rc attempt
  shift
  for attempt in 1 2; do
    rm -f "$out"
    rc=0
    wine "$shot" "$@" --png "$(w "$out")" >/dev/null 2>"$work/err" || rc=$?
    (( rc == 0 )) && return 0
    if (( rc == 137 && attempt == 1 )) && [[ -s "$out" ]] && $magick "$out" info: >/dev/null 2>&1; then
      echo "panel_shot $*: killed by the wine server after writing its picture (status 137); once more"
      continue
    fi
    cat "$work/err"
    echo "panel_shot $*: ended with status $rc$([[ -s "$out" ]] && echo " after writing its picture")"
    exit 1
  done
}

case "$what" in
image_cards)
  map="$1" gif="$(sample "$2")"
  # A red disc whose edge fades out with its colour kept: straight alpha.
  $magick -size 96x96 xc:red \( -size 96x96 xc:black -fill white -draw "circle 48,48 48,16" -blur 0x3 \) \
    -alpha off -compose CopyOpacity -composite "$work/cutout.png"
  card_run() {  # FILE KEY: the card's rows, then both painters
    local file="$1" key="$2"
    wine "$shot" --image "$(w "$file")" --image-card "$key" --values --size 1280x720 --painter cpu \
      --png "$(w "$work/$key-cpu.png")" >"$work/$key.txt" 2>"$work/err" || { cat "$work/err"; exit 1; }
    wine "$shot" --image "$(w "$file")" --image-card "$key" --size 1280x720 --painter gpu \
      --png "$(w "$work/$key-gpu.png")" >/dev/null 2>"$work/err" || { cat "$work/err"; exit 1; }
    echo "== $key"
    cat "$work/$key.txt"
    read -r levels over < <(compare_painters "$key")
    colours="$($magick "$work/$key-cpu.png" -format '%k' info:)"
    echo "$key: peak difference $levels levels, $over pixels over 2 levels, $colours colours"
    (( levels <= 2 )) || { echo "$key: the painters differ by $levels levels at $over pixels"; exit 1; }
    (( colours > 8 )) || { echo "$key: nothing painted"; exit 1; }
  }
  for key in image_sections image_tone image_channels image_region image_pixels image_mips image_analyse \
    image_sun image_hdri; do
    card_run "$map" "$key"
  done
  grep -q "^row Scene EV: [-+][0-9]" "$work/image_analyse.txt" || { echo "the Analyse card has no scene EV"; exit 1; }
  grep -q "^row Detail lost: [0-9.]*%" "$work/image_mips.txt" || { echo "the Mips card measured nothing"; exit 1; }
  # The map lies outside the gallery: the renderer cannot name it.
  grep -q "^row In your gallery: Not yet" "$work/image_hdri.txt" || { echo "the HDRI card does not say Not yet"; exit 1; }
  tr -d '\r' <"$work/image_hdri.txt" | grep -qx "button Use this HDRI" || { echo "Use this HDRI is not offered"; exit 1; }
  card_run "$gif" image_frames
  n="$(sed -n 's/^frames: \([0-9]*\) of.*/\1/p' "$work/image_frames.txt" | tr -d '\r')"
  [[ -n "$n" ]] && (( n >= 2 )) || { echo "the GIF gave no frames"; exit 1; }
  grep -q "frame 1 of $n" "$work/image_frames.txt" || { echo "the Frames card does not count $n frames"; exit 1; }
  card_run "$work/cutout.png" image_alpha
  grep -q "^row Stored as: Straight" "$work/image_alpha.txt" || { echo "the cut-out was not read as straight"; exit 1; }
  ;;
image)
  render="$1" map="$2"
  # The map joins a gallery folder of this run under a name of its own, so
  # its probe key (path, size, write time) is new and its cache file is the
  # run's; the files are removed at the end.
  mkdir -p "$work/gallery"
  cp "$map" "$work/gallery/probe_test_map.hdr"
  map="$work/gallery/probe_test_map.hdr"
  export TARNWICK_ENV_DIR="$(w "$work/gallery")" TARNWICK_RENDER_EXE="$(w "$render")"
  export TARNWICK_TEST_RENDER_DEADLINE_MS=240000
  caches=()
  forget() { for c in "${caches[@]}"; do rm -f "$(winepath -u "$c" 2>/dev/null)"; done; keep; rm -rf "$work"; }
  trap forget EXIT
  probe_run() {  # NAME PAINTER: the probes card, its rows and the picture
    wine "$shot" --image "$(w "$map")" --image-card image_probes --wait-probe --values --size 1280x720 \
      --painter "$2" --png "$(w "$work/$1.png")" >"$work/$1.txt" 2>"$work/err" || { cat "$work/err"; exit 1; }
    cat "$work/$1.txt"
    local c; c="$(sed -n 's/^probe cache: //p' "$work/$1.txt" | tr -d '\r')"
    [[ -n "$c" ]] && caches+=("$c")
    grep -q "This map could not be rendered" "$work/$1.txt" && { echo "$1: the map was not rendered"; exit 1; }
    return 0
  }
  wine "$shot" --image "$(w "$map")" --image-card image_sun --values >"$work/sun.txt" 2>"$work/err" \
    || { cat "$work/err"; exit 1; }
  cat "$work/sun.txt"
  grep -q "^row Direction: az [-+][0-9.]*.*el [-+][0-9.]*" "$work/sun.txt" || { echo "no direction for a 2:1 map"; exit 1; }
  probe_run first cpu
  grep -q "^probe: rendered" "$work/first.txt" || { echo "the first open did not render the probes"; exit 1; }
  probe_run second gpu
  grep -q "^probe: from the cache" "$work/second.txt" || { echo "the second open did not read the cache"; exit 1; }
  probe_run second-cpu cpu
  grep -q "^probe: from the cache" "$work/second-cpu.txt" || { echo "the third open did not read the cache"; exit 1; }
  # The cache's reason to be: a second look is at least 20 times faster than
  # the render.
  rendered_ms="$(sed -n 's/^probe time: \([0-9]*\) ms.*/\1/p' "$work/first.txt" | tr -d '\r')"
  cached_ms="$(sed -n 's/^probe time: \([0-9]*\) ms.*/\1/p' "$work/second-cpu.txt" | tr -d '\r')"
  echo "probes: rendered in $rendered_ms ms, from the cache in $cached_ms ms"
  (( cached_ms * 20 <= rendered_ms )) || { echo "the cache is not 20 times faster than the render"; exit 1; }
  cp "$work/second.png" "$work/second-gpu.png"
  read -r levels over < <(compare_painters second)
  echo "probes: peak difference $levels levels, $over pixels over 2 levels"
  (( levels <= 2 )) || { echo "the painters differ by $levels levels at $over pixels"; exit 1; }
  # The three spheres are lit: the card's picture is not one flat colour.
  colours="$($magick "$work/first.png" -format '%k' info:)"
  (( colours > 200 )) || { echo "the probes card shows $colours colours"; exit 1; }
  # A map that changed on disk renders again.
  touch -d '2 minutes ago' "$map"
  probe_run changed cpu
  grep -q "^probe: rendered" "$work/changed.txt" || { echo "a changed map was not rendered again"; exit 1; }
  ;;
parity)
  # The Direct3D frames are read back off-screen, so nothing depends on
  # what the display shows.
  for key in environment lighting tone effects rendering cartoon pixel_look accumulated volumetric volume; do
    for painter in cpu gpu; do
      shot_once "$work/$key-$painter.png" --open "$key" --size 1280x720 --painter "$painter"
    done
    read -r levels over < <(compare_painters "$key")
    colours="$($magick "$work/$key-cpu.png" -format '%k' info:)"
    echo "$key: peak difference $levels levels, $over pixels over 2 levels, $colours colours"
    # Both blend as an 8-bit target does: no pixel is more than 2 levels
    # apart.
    (( levels <= 2 )) || { echo "$key: the painters differ by $levels levels at $over pixels"; exit 1; }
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
drag)
  model="$(sample "$1")"
  wine "$shot" --list >"$work/list.txt"
  grep -q "^tone.Exposure	slider" "$work/list.txt" || { echo "the catalogue has no tone.Exposure slider"; exit 1; }
  wine "$shot" --model "$(w "$model")" --request "$(w "$work/plain.twire")"
  wine "$shot" --model "$(w "$model")" --drag tone.Exposure 0.25 0.75 --png "$(w "$work/drag.png")" \
    --request "$(w "$work/dragged.twire")"
  if cmp -s "$work/plain.twire" "$work/dragged.twire"; then echo "the drag did not reach the request"; exit 1; fi
  wine "$probe" --render "$(w "$work/plain.twire")" --out "$(w "$work/plain.png")" >/dev/null
  wine "$probe" --render "$(w "$work/dragged.twire")" --out "$(w "$work/dragged.png")" >/dev/null
  a="$(mean "$work/plain.png")" b="$(mean "$work/dragged.png")"
  echo "mean brightness: $a without, $b after the drag"
  awk -v a="$a" -v b="$b" 'BEGIN { exit !(b > a + 5) }' || { echo "the dragged exposure did not brighten the render"; exit 1; }
  ;;
whole)
  # The side panel with each card opened in turn, at two pane sizes, by
  # both painters.
  for size in 1280x720 1920x1080; do
    for key in more sections values install blocked shortfall tone lighting capture; do
      for painter in cpu gpu; do
        shot_once "$work/$key-$size-$painter.png" --open "$key" --size "$size" --painter "$painter"
      done
      read -r levels over < <(compare_painters "$key-$size")
      echo "$key at $size: peak difference $levels levels, $over pixels over 2 levels"
      (( levels <= 2 )) || { echo "$key at $size: the painters differ by $levels levels at $over pixels"; exit 1; }
    done
  done
  ;;
cards)
  for key in model_info viewpoint bookmarks shading floor measure print_bed overhang lay_flat layers thin_walls \
      print_health print_volume thumbnails mannequin setups places shots variants characters objects; do
    for painter in cpu gpu; do
      shot_once "$work/$key-$painter.png" --open "$key" --size 1280x720 --painter "$painter"
    done
    read -r levels over < <(compare_painters "$key")
    colours="$($magick "$work/$key-cpu.png" -format '%k' info:)"
    echo "$key: peak difference $levels levels, $over pixels over 2 levels, $colours colours"
    # As for the look cards: within 2 levels everywhere.
    (( levels <= 2 )) || { echo "$key: the painters differ by $levels levels at $over pixels"; exit 1; }
    (( colours > 8 )) || { echo "$key: nothing painted"; exit 1; }
  done
  ;;
shots)
  # The card is tall (27 built-in tiles before the rows): painted whole.
  for painter in cpu gpu; do
    wine "$shot" --template 3 --open shots --values --size 1280x3200 --painter "$painter" \
      --png "$(w "$work/shots-$painter.png")" >"$work/shots-$painter.txt" 2>"$work/err" || { cat "$work/err"; exit 1; }
  done
  tr -d '\r' <"$work/shots-cpu.txt" >"$work/shots.txt"
  grep -q '^label: 01 screenshot, 3840x2160 PNG$' "$work/shots.txt" || { cat "$work/shots.txt"; echo "no first row"; exit 1; }
  grep -q '^label: 06 trailer, 1920x1080 MP4$' "$work/shots.txt" || { echo "no trailer row"; exit 1; }
  rows="$(grep -c '^label: 0[0-9] ' "$work/shots.txt")"
  (( rows == 6 )) || { echo "$rows shot rows for six shots"; exit 1; }
  read -r levels over < <(compare_painters shots)
  echo "shots: peak difference $levels levels, $over pixels over 2 levels"
  (( levels <= 2 )) || { echo "shots: the painters differ by $levels levels at $over pixels"; exit 1; }
  # Another template's tile pressed: its own shots are the rows.
  wine "$shot" --template 3 --do "press shots.Web still" --open shots --values >"$work/other.txt" 2>"$work/err" \
    || { cat "$work/err"; exit 1; }
  tr -d '\r' <"$work/other.txt" | grep -q '^label: 01 still, 3840x2160 ' || { cat "$work/other.txt"; exit 1; }
  if tr -d '\r' <"$work/other.txt" | grep -q '^label: 0[0-9] screenshot'; then echo "the first template's rows stayed"; exit 1; fi
  ;;
sizes)
  first="$(sample "$1")" second="$(sample "$2")"
  wine "$shot" --model "$(w "$first")" --open measure --values >"$work/first.txt"
  wine "$shot" --model "$(w "$second")" --open measure --values >"$work/second.txt"
  cat "$work/first.txt" "$work/second.txt"
  for f in first second; do
    n="$(grep -cE '^row [XYZ]: [0-9]+\.[0-9] mm' "$work/$f.txt" || true)"
    (( n == 3 )) || { echo "$f: the SIZE rows do not show millimetres"; exit 1; }
  done
  if cmp -s <(grep '^row' "$work/first.txt") <(grep '^row' "$work/second.txt"); then
    echo "two different models show the same size"; exit 1
  fi
  ;;
setups)
  name="Bright $$"
  wine "$shot" --do "set tone.Exposure = 1.5" --do "press effects.Bounced light" --do "type setups.Name this setup = $name" \
    --do "press setups.Save" --open setups --values --request "$(w "$work/saved.twire")" >"$work/saved.txt"
  grep -q "label: Saved as .*$name" "$work/saved.txt" || { cat "$work/saved.txt"; echo "the setup was not saved"; exit 1; }
  wine "$shot" --request "$(w "$work/fresh.twire")"
  if cmp -s "$work/saved.twire" "$work/fresh.twire"; then echo "the edits did not reach the request"; exit 1; fi
  wine "$shot" --do "press setups.$name" --do "press setups.Load" --request "$(w "$work/loaded.twire")"
  cmp "$work/saved.twire" "$work/loaded.twire" || { echo "the loaded setup does not give back its request"; exit 1; }
  wine "$shot" --do "press setups.$name" --do "press setups.Delete" >/dev/null
  ;;
shading)
  model="$(sample "$1")"
  wine "$shot" --model "$(w "$model")" --request "$(w "$work/shaded.twire")"
  wine "$shot" --model "$(w "$model")" --do "press shading.normals" --open shading --values \
    --request "$(w "$work/normals.twire")" >"$work/values.txt"
  grep -q "label: normals" "$work/values.txt" || { cat "$work/values.txt"; echo "the shading card did not follow"; exit 1; }
  if cmp -s "$work/shaded.twire" "$work/normals.twire"; then echo "the shading mode did not reach the request"; exit 1; fi
  wine "$probe" --render "$(w "$work/shaded.twire")" --out "$(w "$work/shaded.png")" >/dev/null
  wine "$probe" --render "$(w "$work/normals.twire")" --out "$(w "$work/normals.png")" >/dev/null
  diff="$(compare-im6.q16 -metric AE "$work/shaded.png" "$work/normals.png" null: 2>&1 || true)"
  echo "pixels that differ: $diff"
  awk -v d="$diff" 'BEGIN { exit !(d + 0 > 100) }' || { echo "the normals mode renders like the shaded one"; exit 1; }
  ;;
motion)
  for key in reset capture presentation animation timeline timing key_shape record anim_file key_channels cameras \
      pose motion rig sprite sprite_maps sprite_export recent scripts 744 745 762 851 766; do
    for painter in cpu gpu; do
      shot_once "$work/$key-$painter.png" --open "$key" --size 1280x720 --painter "$painter"
    done
    read -r levels over < <(compare_painters "$key")
    colours="$($magick "$work/$key-cpu.png" -format '%k' info:)"
    echo "$key: peak difference $levels levels, $over pixels over 2 levels, $colours colours"
    (( levels <= 2 )) || { echo "$key: the painters differ by $levels levels at $over pixels"; exit 1; }
    (( colours > 8 )) || { echo "$key: nothing painted"; exit 1; }
  done
  ;;
summaries)
  model="$(sample "$1")"
  expect() {  # expect FILE LINE: the values hold the line exactly (wine writes CR LF)
    tr -d '\r' <"$1" | grep -qxF "$2" || { cat "$1"; echo "missing: $2"; exit 1; }
  }
  wine "$shot" --size 1920x1080 --do "set capture.Scale = 4" --open capture --values >"$work/hd.txt"
  expect "$work/hd.txt" "label: 7680 × 4320"
  expect "$work/hd.txt" "switch Allow sizes past 8192 px: off (disabled)"
  expect "$work/hd.txt" "tile 4× (chosen)"
  # A 3000 x 2000 pane cannot take 3x or 4x: choosing 4x is refused.
  if wine "$shot" --size 3000x2000 --do "set capture.Scale = 4" --open capture >/dev/null 2>"$work/err"; then
    echo "4x was offered on a 3000 x 2000 pane"; exit 1
  fi
  wine "$shot" --size 3000x2000 --do "set capture.Scale = 2" --open capture --values >"$work/big.txt"
  expect "$work/big.txt" "label: 6000 × 4000"
  expect "$work/big.txt" "label: Larger sizes pass 8192 px"
  expect "$work/big.txt" "tile 3× (disabled)"
  expect "$work/big.txt" "tile 4× (disabled)"
  expect "$work/big.txt" "switch Allow sizes past 8192 px: off"
  # Wine's Media Foundation has no H.264 encoder: the sheet opens on PNG.
  wine "$shot" --size 1920x1080 --open record --values >"$work/record.txt"
  expect "$work/record.txt" "tile PNG (chosen)"
  expect "$work/record.txt" "tile MP4 (disabled)"
  expect "$work/record.txt" "label: 120 frames · 1920 × 1080 · 32 samples"
  expect "$work/record.txt" "label: about 37 MB"
  wine "$shot" --do "press sprite.Top and bottom" --open sprite --values >"$work/sprite.txt"
  expect "$work/sprite.txt" "label: 5 × 2 cells · 1280 × 512 px"
  # A glTF with clips fills the clip grid and offers the timeline.
  wine "$shot" --model "$(w "$model")" --open animation --values >"$work/clips.txt"
  n="$(grep -c '^tile ' "$work/clips.txt" || true)"
  (( n >= 1 )) || { cat "$work/clips.txt"; echo "no clip tiles"; exit 1; }
  tr -d '\r' <"$work/clips.txt" | grep -q '^tile .* (chosen)$' || { cat "$work/clips.txt"; echo "no clip chosen"; exit 1; }
  cat "$work/clips.txt"
  ;;
portfolio)
  # The key handed in through a control line is shown as bullets and comes
  # out nowhere: not in the card's values, the catalogue, the painted text
  # runs or anything the program writes.
  key=sk-live-7d1c0ffee0ddba11
  wine "$shot" --do "type capture.Portfolio key = $key" --open capture --size 1280x900 --values --list --runs \
    --report --painter cpu --png "$(w "$work/portfolio.png")" >"$work/portfolio.txt" 2>"$work/err" \
    || { cat "$work/err"; exit 1; }
  if grep -aq "$key" "$work/portfolio.txt" "$work/err"; then echo "the portfolio key was shown"; exit 1; fi
  if tr -d '\r' <"$work/portfolio.txt" | grep -qi '^capture\.portfolio key'; then echo "the key field is listed"; exit 1; fi
  tr -d '\r' <"$work/portfolio.txt" | grep -q '^run: .*•••' || { echo "the key field painted no bullets"; exit 1; }
  tr -d '\r' <"$work/portfolio.txt" | grep -q '^tone.Exposure	slider' || { echo "no catalogue printed"; exit 1; }
  ;;
*) echo "unknown check: $what"; exit 2 ;;
esac
