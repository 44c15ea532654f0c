#!/usr/bin/env bash
# Scene files opened by the stand-alone program under wine, photographed on
# this run's X display:
#
#   scene_open_test.sh VIEW STL_BINARY STL_ASCII
#
# - a scene of the two files (the same spider, written as binary and as
#   ASCII STL) standing side by side shows two silhouettes: its warm region
#   is about twice as wide for its height as one spider's alone;
# - the folder moved with its models opens the same picture;
# - the scene copied with only one of its models shows the one it found,
#   also when the one missing is the first (the scene is then built over
#   the first model that opens).
# A file that begins with "@" names a sample under the sample cache. Exits 77
# (skipped) when a sample is not at hand.
set -euo pipefail
view="$1" binary="$2" ascii="$3"
source "$(dirname "$0")/view_script_common.sh"
resolve_sample binary
resolve_sample ascii
make_work scene-open
fail() { echo "FAIL: $*"; exit 1; }

# The spider's width along x, from the binary file's triangles.
width="$(python3 - "$binary" <<'PY'
import struct, sys
d = open(sys.argv[1], "rb").read()
n = struct.unpack_from("<I", d, 80)[0]
xs = [struct.unpack_from("<f", d, 84 + 50 * i + 12 + 12 * k)[0] for i in range(n) for k in range(3)]
print(max(xs) - min(xs))
PY
)"
gap="$(python3 -c "print($width * 1.25)")"

mkdir -p "$work/a/models"
cp "$binary" "$work/a/models/spider_binary.stl"
cp "$ascii" "$work/a/models/spider_ascii.stl"
cat > "$work/a/room.twscene" <<SCENE
# Tarnwick scene.
# Two spiders, written by hand.
# Tarnwick scene presets. Delete this file to forget them all.
version = 1

name = scene
f.src.count = 2
f.src.0.rel = models/spider_binary.stl
f.src.1.rel = models/spider_ascii.stl
f.obj.count = 2
f.obj.0.src = 0
f.obj.0.name = left
f.obj.1.src = 1
f.obj.1.name = right
f.obj.1.t = $gap 0 0
SCENE

size=480
# Runs the program on FILE until the display settles, photographs it as
# NAME.rgb (with NAME.size), and stops it.
# shoot NAME FILE [CHECK]: a settled photograph of FILE's pane. With CHECK
# (a command given NAME), a photograph that fails it is taken again, up to
# five more times, while the viewer runs: under load the second model of a
# scene can arrive after the first has already looked settled.
shoot() {
  wine "$view" --serve --size "${size}x${size}" --serve-name "scene-open-$$-$1" "$(winepath -w "$2")" \
    >/dev/null 2>&1 &
  view_pid=$!
  settled_photo "$1" scene
  if [[ -n "${3:-}" ]]; then
    local tries
    for tries in 1 2 3 4 5; do
      "$3" "$1" && break
      sleep 2
      settled_photo "$1" scene
    done
  fi
  stop_view
}

# The warm silhouette's cells (every second pixel) and the aspect of its
# box: "count aspect".
silhouette() {  # NAME
python3 - "$work/$1.rgb" $(cat "$work/$1.size") <<'PY'
import sys
path, sw, sh = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
d = open(path, "rb").read()
n = 0; x0 = y0 = 10**9; x1 = y1 = -1
for y in range(0, sh, 2):
    for x in range(0, sw, 2):
        i = (y * sw + x) * 3
        r, g, b = d[i], d[i + 1], d[i + 2]
        if r - b > 18 and r > 90:
            n += 1; x0 = min(x0, x); x1 = max(x1, x); y0 = min(y0, y); y1 = max(y1, y)
print(n, (x1 - x0 + 1) / max(y1 - y0 + 1, 1) if n else 0)
PY
}

# The 95th percentile of the per-pixel differences of two photographs.
difference() {  # A B
python3 - "$work/$1.rgb" "$work/$2.rgb" <<'PY'
import sys
a, b = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
n = min(len(a), len(b))
diffs = sorted(max(abs(a[i + c] - b[i + c]) for c in range(3)) for i in range(0, n - 2, 3 * 7))
print(diffs[int(len(diffs) * 0.95)])
PY
}

shoot single "$work/a/models/spider_binary.stl"
read -r n_single aspect_single <<< "$(silhouette single)"
shows_two() {  # NAME: two spiders side by side, the scene twice as wide as one
  local n aspect
  read -r n aspect <<< "$(silhouette "$1")"
  python3 -c "import sys; sys.exit(0 if $n > 100 and $aspect / $aspect_single > 1.3 else 1)"
}
shoot scene "$work/a/room.twscene" shows_two
read -r n_scene aspect_scene <<< "$(silhouette scene)"
echo "scene: $n_scene cells, aspect $aspect_scene; one spider: $n_single cells, aspect $aspect_single"
[[ "$n_scene" -gt 100 && "$n_single" -gt 100 ]] || fail "a pane shows no model"
python3 -c "import sys; r=$aspect_scene/$aspect_single; print(f'aspect ratio {r:.2f}'); sys.exit(0 if r > 1.3 else 1)" \
  || fail "the scene does not show two spiders side by side"

mv "$work/a" "$work/b"
shoot moved "$work/b/room.twscene" shows_two
diff="$(difference scene moved)"
echo "moved with its models: difference $diff"
[[ "$diff" -le 12 ]] || fail "the moved scene does not show what it showed before"

# A copy of the scene with only one of its models shows that one alone.
shows_one() {  # NAME MODEL WHAT
  mkdir -p "$work/$1/models"
  cp "$work/b/room.twscene" "$work/$1/"
  cp "$work/b/models/$2" "$work/$1/models/"
  shoot "$1" "$work/$1/room.twscene"
  local n aspect
  read -r n aspect <<< "$(silhouette "$1")"
  echo "$3: $n cells, aspect $aspect"
  [[ "$n" -gt 100 ]] || fail "the scene with $3 shows nothing"
  python3 -c "import sys; r=$aspect/$aspect_single; print(f'aspect ratio {r:.2f}'); sys.exit(0 if r < 1.2 else 1)" \
    || fail "the scene with $3 does not show the one found alone"
}
shows_one c spider_binary.stl "one model missing"
# The first model missing: the scene is built over the first one that opens.
shows_one d spider_ascii.stl "its first model missing"
echo "ok"
