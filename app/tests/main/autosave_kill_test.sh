#!/usr/bin/env bash
# The running window's autosave, driven by the real X pointer and keyboard:
#
#   autosave_kill_test.sh VIEW STL
#
# A scene of four copies of the STL model opens in `tarnwick_view`; a click
# picks a copy, Ctrl+D and Delete edit the scene. Once 30 s have passed
# since the scene opened the window autosaves (the log's "scene: autosaved
# N objects to PATH"), not before, with the objects left after the edit. A second edit follows (a
# removal, or the undo key) and the viewer is killed (kill -9) before the
# next autosave is due. Then every autosave of the scene reads as a whole
# scene, the newest holds the last autosaved object count, and the viewer
# opens it with that many objects. A file that begins with "@" names a
# sample under the sample cache. Exits 77 (skipped) when the sample or
# xdotool is not at hand, or when no click picked a copy to edit.
set -euo pipefail
view="$1" model="$2"
source "$(dirname "$0")/view_script_common.sh"
resolve_sample model
need_tools xdotool
make_work autosave-kill
user_folder="${WINEPREFIX:-$HOME/.wine}/drive_c/users/$(whoami)/AppData"
log="$user_folder/Local/Tarnwick/logs/tarnwick.log"
autosaves="$user_folder/Roaming/Tarnwick/autosave"
fail() {
  echo "FAIL: $*"
  if [[ -f "$log" ]]; then
    echo "the log's last scene lines:"
    grep -a "scene:\|remove\|pick" "$log" | tail -n 12 || true
  else
    echo "no log at $log"
  fi
  ls -la "$autosaves" 2>/dev/null | tail -n 5 || true
  exit 1
}

stem="autokill$$"

width="$(python3 - "$model" <<'PY'
import struct, sys
d = open(sys.argv[1], "rb").read()
n = struct.unpack_from("<I", d, 80)[0]
xs = [struct.unpack_from("<f", d, 84 + 50 * i + 12 + 12 * k)[0] for i in range(n) for k in range(3)]
print(max(xs) - min(xs))
PY
)"
mkdir -p "$work/models"
cp "$model" "$work/models/spider.stl"
{
  printf '# Tarnwick scene.\n# Four spiders.\n# Tarnwick scene presets. Delete this file to forget them all.\nversion = 1\n\nname = scene\n'
  printf 'f.src.count = 1\nf.src.0.rel = models/spider.stl\nf.obj.count = 4\n'
  for i in 0 1 2 3; do
    printf 'f.obj.%d.src = 0\nf.obj.%d.name = spider %d\nf.obj.%d.t = %s 0 0\n' $i $i $i $i "$(python3 -c "print($width * 1.3 * $i)")"
  done
} > "$work/$stem.twscene"

# Lines of the log written since this point.
log_mark() { [[ -f "$log" ]] && wc -l < "$log" || echo 0; }
log_since() { [[ -f "$log" ]] && tail -n +"$(($1 + 1))" "$log" || true; }

size=480
start_view() {  # FILE
  wine "$view" --serve --size "${size}x${size}" --serve-name "autosave-kill-$$-$RANDOM" "$(winepath -w "$1")" \
    >/dev/null 2>&1 &
  view_pid=$!
}

# Waits until the display settles; NAME.rgb and NAME.size.
shoot() { settled_photo "$1" autosave; }  # NAME

# A point on the copy in quarter Q (0 leftmost to 3 rightmost) of the
# model's region: "x y", or "0 0" when nothing of a model shows. The white
# spider's legs are a pixel or two wide and a click there often misses the
# mesh, so the point is on a body where one shows: a pixel whose 7 x 7 box
# is bright throughout (the floor's grid lines are too thin for that). Of
# the quarter's body pixels (its warm, leg pixels where no body shows) the
# densest 16-pixel cell is taken, and in it the pixel nearest the cell's
# centre of mass. With Q "bodies": how many bodies show (groups of
# touching 16-pixel cells that hold body pixels).
copy_at() {  # NAME Q
python3 - "$work/$1.rgb" $(cat "$work/$1.size") "$2" <<'PY'
import sys
from collections import Counter
path, sw, sh, q = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
d = open(path, "rb").read()
def bright(x, y):
    i = (y * sw + x) * 3
    return min(d[i], d[i + 1], d[i + 2]) >= 205
warm, body = [], []
for y in range(0, sh, 2):
    for x in range(0, sw, 2):
        i = (y * sw + x) * 3
        r, g, b = d[i], d[i + 1], d[i + 2]
        if r - b > 18 and r > 90:
            warm.append((x, y))
        if 3 <= x < sw - 3 and 3 <= y < sh - 3 and all(
                bright(x + dx, y + dy) for dx in (-3, 0, 3) for dy in (-3, 0, 3)):
            body.append((x, y))
if q == "bodies":
    cells, groups = {(p[0] // 16, p[1] // 16) for p in body}, 0
    while cells:
        groups += 1
        todo = [cells.pop()]
        while todo:
            cx, cy = todo.pop()
            for n in [(cx + dx, cy + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)]:
                if n in cells:
                    cells.remove(n); todo.append(n)
    print(groups); sys.exit(0)
q = int(q)
shown = warm + body
if not shown:
    print("0 0"); sys.exit(0)
x0 = min(p[0] for p in shown); x1 = max(p[0] for p in shown)
quarter = (x1 - x0 + 1) / 4
def in_quarter(points):
    return [p for p in points if x0 + q * quarter <= p[0] < x0 + (q + 1) * quarter]
part = in_quarter(body) or in_quarter(warm) or shown
cells = Counter((p[0] // 16, p[1] // 16) for p in part)
cell = max(cells, key=lambda c: cells[c])
inside = [p for p in part if (p[0] // 16, p[1] // 16) == cell]
cx = sum(p[0] for p in inside) / len(inside); cy = sum(p[1] for p in inside) / len(inside)
x, y = min(inside, key=lambda p: (p[0] - cx) ** 2 + (p[1] - cy) ** 2)
print(x, y)
PY
}

# Picks the copy in quarter Q of photograph NAME and presses Delete; true
# once the log says an object was removed.
left=""
remove_copy() {  # NAME Q
  local x y mark
  read -r x y <<< "$(copy_at "$1" "$2")"
  [[ "$x" -gt 0 ]] || return 1
  mark="$(log_mark)"
  xdotool mousemove "$x" "$y"
  sleep 0.3
  xdotool mousedown 1
  sleep 0.1
  xdotool mouseup 1
  sleep 1
  xdotool key ctrl+d
  sleep 0.5
  xdotool key Delete
  for _ in $(seq 1 10); do
    sleep 0.5
    left="$(log_since "$mark" | grep -a "scene: removed object" | tail -n 1 | sed -E 's/.*, ([0-9]+) left.*/\1/' | tr -d '\r' || true)"
    [[ -n "$left" ]] && { echo "removed the copy at $x,$y, $left left"; return 0; }
  done
  return 1
}

# The object count the log's newest autosave line of this scene names since
# MARK (empty when none): "count path".
autosaved_since() {  # MARK
  log_since "$1" | grep -a "scene: autosaved .* objects to .*$stem" | tail -n 1 |
    sed -E 's/.*scene: autosaved ([0-9]+) objects to (.*)$/\1 \2/; s/ \([a-z_]+\.cpp:[0-9]+\)$//' | tr -d '\r' || true
}

# The viewer shows a scene's first model alone while it composes the
# scene: the photograph waits for the log's "scene: loaded" line.
loaded_since() {  # MARK: the log's newest "scene: loaded" line since MARK, waiting up to 60 s
  local line="" i
  for i in $(seq 1 120); do
    line="$(log_since "$1" | grep -a "scene: loaded [0-9]* objects" | tail -n 1 | tr -d '\r' || true)"
    [[ -n "$line" ]] && break
    sleep 0.5
  done
  echo "$line"
}

mark="$(log_mark)"
start_view "$work/$stem.twscene"
loaded="$(loaded_since "$mark")"
opened="$(date +%s)"
[[ "$loaded" == *"scene: loaded 4 objects, 0 not found"* ]] || fail "the scene did not open with its 4 objects: $loaded"
# The pane goes on showing the first model for some seconds after that
# line under a loaded machine: photographed again until four bodies show.
shoot first
for _ in $(seq 1 30); do
  [[ "$(copy_at first bodies)" -ge 4 ]] && break
  sleep 1
  shoot first
done
[[ "$(copy_at first bodies)" -ge 4 ]] || fail "the pane did not show the scene's four copies"

# The first edit: a click picks a copy, Ctrl+D duplicates it (where the
# build has the key) and Delete removes the picked one. The first click
# may only bring the window forward, so each copy from the right is tried.
mark="$(log_mark)"
removed=0
for q in 3 2 1 0 3 2 1 0; do
  remove_copy first "$q" && { removed=1; break; }
done
if [[ "$removed" -ne 1 ]]; then
  # The window's pick of placed copies under wine misses at times; without
  # an edit there is nothing to autosave, which is no verdict on the autosave.
  echo "no click on a copy picked one that Delete could remove: the autosave was not reached"
  exit 77
fi
edited="$(date +%s)"

# The autosave comes 30 s after the open, not earlier, however late the
# edit came.
first=""
for i in $(seq 1 180); do
  sleep 0.5
  first="$(autosaved_since "$mark")"
  [[ -n "$first" ]] && break
done
[[ -n "$first" ]] || fail "no autosave within 90 s of the edit"
saved="$(date +%s)"
read -r count1 path1 <<< "$first"
echo "autosaved $count1 objects $(( saved - edited )) s after the edit, $(( saved - opened )) s after the open: $path1"
[[ $(( saved - opened )) -ge 29 ]] || fail "the autosave came $(( saved - opened )) s after the open, before 30 s"
[[ "$count1" == "$left" ]] || fail "the autosave holds $count1 objects, the scene had $left after the edit"

# The second edit, then the viewer killed before the next autosave is due.
shoot edited
# (Best effort: where no click picks a removable copy, the undo key takes
# the removal back; either way the kill comes before the next autosave.)
remove_copy edited 2 || remove_copy edited 3 || { xdotool key ctrl+z; sleep 1; echo "undid the removal"; }
kill -9 "$view_pid" 2>/dev/null || true
wait "$view_pid" 2>/dev/null || true
view_pid=""
after="$(autosaved_since "$mark")"
[[ "$after" == "$first" ]] || fail "a second autosave was written before the kill: $after"

# Every autosave of the scene is a whole scene; the newest holds count1.
[[ -d "$autosaves" ]] || fail "no autosave folder at $autosaves"
newest="$(python3 - "$autosaves" "$stem" "$count1" <<'PY'
import os, re, sys
folder, stem, want = sys.argv[1], sys.argv[2], int(sys.argv[3])
files = [os.path.join(folder, f) for f in os.listdir(folder) if f.startswith(stem) and f.endswith(".twscene")]
if not files:
    print("FAIL no autosave of the scene in the folder"); sys.exit(0)
for f in files:
    text = open(f, encoding="utf-8", errors="replace").read()
    m = re.search(r"^f\.obj\.count = (\d+)$", text, re.M)
    srcs = set(re.findall(r"^f\.obj\.(\d+)\.src = ", text, re.M))
    if not text.startswith("# Tarnwick scene.") or not m or len(srcs) != int(m.group(1)) or not text.endswith("\n"):
        print("FAIL " + os.path.basename(f) + " is not a whole scene"); sys.exit(0)
newest = max(files, key=os.path.getmtime)
count = int(re.search(r"^f\.obj\.count = (\d+)$", open(newest, encoding="utf-8").read(), re.M).group(1))
print(("OK " if count == want else "FAIL the newest holds %d objects, not %d: " % (count, want)) + newest)
PY
)"
echo "$newest"
[[ "$newest" == OK* ]] || fail "${newest#FAIL }"
newest="${newest#OK }"

# The newest autosave opens with those objects.
mark="$(log_mark)"
start_view "$newest"
loaded="$(loaded_since "$mark")"
echo "reopened: $loaded"
[[ "$loaded" == *"scene: loaded $count1 objects, 0 not found"* ]] || fail "the autosave did not open with $count1 objects"
shoot reopened
read -r ox _ <<< "$(copy_at reopened 0)"
[[ "$ox" -gt 0 ]] || fail "the reopened autosave shows no model"
echo "PASS"
