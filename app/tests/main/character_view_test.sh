#!/usr/bin/env bash
# A motion file without a body in the stand-alone program, photographed on
# the display: `tarnwick_view MOTION` with a character library that holds a
# link to MODEL (the installed characters folder, TARNWICK_CHARACTER_DIR),
# and again with an empty library. The first pane shows the skinned body the
# clip plays on, the second the clip's own rig: the photographs differ, the
# first fills more of the pane, and the second shows the rig's bones.
#
#   character_view_test.sh VIEW MOTION MODEL
# A file that begins with "@" names a sample under the sample cache. Exits
# 77 (skipped) when a sample is not at hand.
set -euo pipefail
view="$1" motion="$2" model="$3"
source "$(dirname "$0")/view_script_common.sh"
resolve_sample motion
resolve_sample model
make_work character-view
size=480

# Facts of one photograph: "framed card filled painted". framed: the
# frame's client area (what is not the display's black) has the serving
# frame's size (another program's window on the display spoils a
# photograph); card: the loading card's orange progress bar shows; filled:
# inside the panel's bars, the cells (every 2nd pixel) more than 24 levels
# from the pane's corner; painted: the window has painted, so that the
# client is not only the grey (32, 32, 32) it is erased to before its first
# paint (the panel's bars and icons, a picture).
facts() {
python3 - "$work/$1.rgb" "$(cat "$work/$1.size")" <<'PY'
import sys
path, (sw, sh) = sys.argv[1], map(int, sys.argv[2].split())
shot = open(path, "rb").read()
at = lambda x, y: shot[(y * sw + x) * 3:(y * sw + x) * 3 + 3]
ys = [y for y in range(sh) if shot[y * sw * 3:(y + 1) * sw * 3].strip(b"\0")]
if not ys:
    print(0, 0, 0, 0); sys.exit(0)
xs = [x for x in range(sw) if any(at(x, y) != b"\0\0\0" for y in range(ys[0], ys[-1] + 1, 4))]
x0, y0, pw, ph = xs[0], ys[0], xs[-1] - xs[0] + 1, ys[-1] - ys[0] + 1
if not (440 <= pw <= 520 and 400 <= ph <= 520):
    print(0, 0, 0, 0); sys.exit(0)
inner = 72
bg = at(x0 + inner, y0 + inner)
card = filled = 0
for y in range(y0 + inner, y0 + ph - inner, 2):
    for x in range(x0 + inner, x0 + pw - inner, 2):
        r, g, b = at(x, y)
        if r > 200 and 120 < g < 200 and b < 100:
            card += 1
        if max(abs(at(x, y)[c] - bg[c]) for c in range(3)) > 24:
            filled += 1
painted = sum(1 for y in range(y0, y0 + ph, 4) for x in range(x0, x0 + pw, 4)
              if max(abs(v - 32) for v in at(x, y)) > 24)
print(1, 1 if card > 20 else 0, filled, 1 if painted > 20 else 0)
PY
}

photo() {  # photo NAME: one photograph of the display
  import -display "$DISPLAY" -window root "$work/$1.png" 2>/dev/null || return 1
  $magick "$work/$1.png" -alpha off -depth 8 rgb:- > "$work/$1.rgb"
  $magick "$work/$1.png" -format '%w %h' info: > "$work/$1.size"
}

# run NAME LIBRARY: the program on the motion file with that characters
# folder. A photograph counts once the frame has painted and shows without
# its loading card; with a body, the first that shows one (more than 400
# cells filled);
# without, the most filled of the next ten (a playing clip never settles).
# Prints the count of the photograph kept as NAME.png, -1 when none counted.
run() {
  local name="$1" library="$2" best=-1 counted=0 framed card n painted i
  TARNWICK_CHARACTER_DIR="$(winepath -w "$library")" wine "$view" --serve --size "${size}x${size}" \
    --serve-name "character-view-$$-$name" "$(winepath -w "$motion")" >/dev/null 2>&1 &
  view_pid=$!
  for i in $(seq 1 100); do
    sleep 0.5
    photo "$name-now" || continue
    read -r framed card n painted <<< "$(facts "$name-now")"
    [[ "$framed" == 1 && "$card" == 0 && "$painted" == 1 ]] || continue
    counted=$((counted + 1))
    if [[ "$n" -gt "$best" ]]; then
      best="$n"
      cp "$work/$name-now.png" "$work/$name.png"
      cp "$work/$name-now.rgb" "$work/$name.rgb"
    fi
    [[ "$name" == body && "$best" -gt 400 ]] && break
    [[ "$name" != body && "$counted" -ge 10 ]] && break
  done
  stop_view
  [[ -f "$work/$name.png" ]] || cp "$work/$name-now.png" "$work/$name.png" 2>/dev/null || true
  echo "$name: $counted photographs counted, the last: $framed $card $n $painted" >&2
  [[ -n "${TW_KEEP_SHOTS:-}" && -f "$work/$name.png" ]] && cp "$work/$name.png" "$TW_KEEP_SHOTS/character-$name.png" || true
  echo "$best"
}

mkdir -p "$work/with" "$work/empty"
printf '%s' "$(winepath -w "$model")" > "$work/with/CesiumMan.twchar"
body="$(run body "$work/with")"
bones="$(run rig "$work/empty")"
echo "filled pane cells: on the character $body, on its own rig $bones"
if [[ "$body" -lt 0 || "$bones" -lt 0 ]]; then
  echo "FAIL: a window never showed a painted pane without its loading card (only its background, or the card)"
  exit 1
fi
if [[ "$bones" -lt 40 ]]; then echo "FAIL: the clip's own rig is not drawn (the pane shows only its background)"; exit 1; fi
if cmp -s "$work/body.rgb" "$work/rig.rgb"; then echo "FAIL: the two photographs are the same"; exit 1; fi
if [[ "$body" -le "$bones" ]]; then echo "FAIL: the character does not fill more of the pane than the rig"; exit 1; fi
exit 0
