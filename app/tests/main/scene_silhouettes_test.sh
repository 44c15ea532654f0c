#!/usr/bin/env bash
# A scene file of three different models in the stand-alone program, against
# the probe's thumbnail of the same scene: a skinned glTF figure (scaled up),
# a skinned glTF animal (its .bin and texture beside it) and an STL (the
# animal's child, scaled up), placed apart. The pane of `tarnwick_view SCENE`
# in a serving frame of 480 x 480 is photographed; in the photograph and in
# `tarnwick_probe SCENE OUT.png --size 480` the models are found as the runs
# of columns that model-coloured cells cover inside the panel's bars: both
# show three, and each run's edges and top stand within 5 % of the pane's
# side of the other's.
#
#   scene_silhouettes_test.sh VIEW PROBE FIGURE ANIMAL_GLTF STL
# A file that begins with "@" names a sample under the sample cache. Exits 77
# (skipped) when a sample is not at hand.
set -euo pipefail
view="$1" probe="$2" figure="$3" animal="$4" stl="$5"
source "$(dirname "$0")/view_script_common.sh"
resolve_sample figure
resolve_sample animal
resolve_sample stl
make_work scene-silhouettes
fail() { echo "FAIL: $*"; echo "stored data moved aside for the run: ${aside[*]:-none}"; exit 1; }

# What earlier programs in this wine prefix stored for the user (settings,
# per-file records, libraries) is moved aside for this run and put back
# after it, so the pane opens the scene as a new user's window does; the
# probe reads none of it.
users="${WINEPREFIX:-$HOME/.wine}/drive_c/users/$(whoami)/AppData"
aside=()
for store in "$users/Roaming/Tarnwick" "$users/LocalLow/Tarnwick"; do
  if [[ -e "$store" ]]; then
    mv "$store" "$store.aside-$$"
    aside+=("$store")
  fi
done
put_back_stores() {
  local store
  for store in "${aside[@]}"; do
    rm -rf "$store"
    mv "$store.aside-$$" "$store"
  done
}
trap 'stop_view; put_back_stores; rm -rf "$work"' EXIT

mkdir -p "$work/room/figure" "$work/room/animal" "$work/room/stl"
cp "$figure" "$work/room/figure/"
# The glTF names its buffer and pictures beside it.
cp "$(dirname "$animal")"/* "$work/room/animal/"
cp "$stl" "$work/room/stl/"
cat > "$work/room/three.twscene" <<SCENE
# Tarnwick scene.
version = 1

name = three
f.src.count = 3
f.src.0.rel = figure/$(basename "$figure")
f.src.1.rel = animal/$(basename "$animal")
f.src.2.rel = stl/$(basename "$stl")
f.obj.count = 3
f.obj.0.src = 0
f.obj.0.name = figure
f.obj.0.t = -110 0 0
f.obj.0.s = 60 60 60
f.obj.1.src = 1
f.obj.1.name = animal
f.obj.2.src = 2
f.obj.2.name = stl
f.obj.2.parent = 1
f.obj.2.t = 110 0 0
f.obj.2.s = 14 14 14
SCENE
scene="$work/room/three.twscene"

size=480
wine "$probe" "$(winepath -w "$scene")" "$(winepath -w "$work/ref.png")" --size "$size" >/dev/null
[[ -n "${TW_KEEP_SHOTS:-}" ]] && cp "$work/ref.png" "$TW_KEEP_SHOTS/scene-silhouettes-probe.png" || true

# The models of one picture (NAME.rgb, NAME.size), the frame's client found
# as what is not the display's black: "count a b top ..." for each run of
# pane columns that a model covers, left to right, as shares of the pane's
# side (its first and past-last column, its top row); "0" when the picture
# holds no pane of the serving frame's size.
models() {  # NAME
python3 - "$work/$1.rgb" $(cat "$work/$1.size") "$size" <<'PY'
import sys
path, sw, sh, side = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
img = open(path, "rb").read()
at = lambda x, y: img[(y * sw + x) * 3:(y * sw + x) * 3 + 3]
ys = [y for y in range(sh) if img[y * sw * 3:(y + 1) * sw * 3].strip(b"\0")]
if not ys:
    print(0); sys.exit(0)
xs = [x for x in range(sw) if any(at(x, y) != b"\0\0\0" for y in range(ys[0], ys[-1] + 1, 4))]
x0, y0, pw, ph = xs[0], ys[0], xs[-1] - xs[0] + 1, ys[-1] - ys[0] + 1
if (pw, ph) != (side, side):
    print(0); sys.exit(0)
# Cells of 3 pixels inside the side panel's bars. The floor, its grid and
# the shadows are grey; a model is coloured (the figure's stripes, the
# animal's fur) or white (the figure's suit, the STL's default material).
inner, step = 72, 3
cols, rows = (pw - 2 * inner) // step, (ph - 2 * inner) // step
def model_cell(cx, cy):
    r, g, b = at(x0 + inner + cx * step, y0 + inner + cy * step)
    return max(r, g, b) - min(r, g, b) > 28 or min(r, g, b) > 212
raw = {(cx, cy) for cy in range(rows) for cx in range(cols) if model_cell(cx, cy)}
# A thin bright grid line is not a model: a cell counts with three of its
# neighbours.
cells = {c for c in raw if sum((c[0] + dx, c[1] + dy) in raw for dx in (-1, 0, 1) for dy in (-1, 0, 1)) >= 4}
cover = [sum(1 for cy in range(rows) if (cx, cy) in cells) for cx in range(cols)]
# A model's columns, its reflection on the floor below it among them; gaps
# of up to four columns (between legs) join.
runs, start, last, gap = [], None, 0, 0
for cx, n in enumerate(cover + [0] * 5):
    if n >= 2:
        if start is None:
            start = cx
        last, gap = cx, 0
    elif start is not None:
        gap += 1
        if gap > 4:
            runs.append((start, last))
            start = None
out = [str(len(runs))]
for a, b in runs:
    top = min(cy for (cx, cy) in cells if a <= cx <= b)
    out += [f"{(inner + a * step) / pw:.3f}", f"{(inner + (b + 1) * step) / pw:.3f}", f"{(inner + top * step) / ph:.3f}"]
print(" ".join(out))
PY
}

# The probe's picture is the pane alone: a black border makes it a
# photograph of a frame of the pane's size.
$magick "$work/ref.png" -alpha off -bordercolor black -border 8 -depth 8 rgb:- > "$work/framed-ref.rgb"
echo "$((size + 16)) $((size + 16))" > "$work/framed-ref.size"
read -r -a ref <<< "$(models framed-ref)"
echo "probe: ${ref[*]}"
[[ "${ref[0]}" -eq 3 ]] || fail "the probe's thumbnail does not show the three models apart"

# NAME shows three models, each where the probe's has its own: the edges and
# the top of each model's columns within 5 % of the pane's side.
same_places() {  # NAME
  local -a got
  read -r -a got <<< "$(models "$1")"
  echo "pane: ${got[*]}"
  [[ "${got[0]}" -eq 3 ]] || return 1
  python3 - "${ref[@]}" -- "${got[@]}" <<'PY'
import sys
args = sys.argv[1:]
cut = args.index("--")
a, b = [float(v) for v in args[1:cut]], [float(v) for v in args[cut + 2:]]
gap = max(abs(x - y) for x, y in zip(a, b))
print(f"largest gap {gap:.3f}")
sys.exit(0 if gap <= 0.05 else 1)
PY
}

wine "$view" --serve --size "${size}x${size}" --serve-name "scene-silhouettes-$$" "$(winepath -w "$scene")" \
  >/dev/null 2>&1 &
view_pid=$!
# Under load the scene's later models arrive after the first has already
# looked settled: a photograph that does not match is taken again.
ok=0
for attempt in 1 2 3 4 5 6; do
  settled_photo pane scene-silhouettes
  if same_places pane; then ok=1; break; fi
  sleep 2
done
stop_view
[[ "$ok" == 1 ]] || fail "the pane does not show the scene's three models where the probe's thumbnail puts them"
echo "ok"
