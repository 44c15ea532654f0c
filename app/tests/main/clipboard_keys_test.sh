#!/usr/bin/env bash
# The window's own clipboard keys driven by the real X keyboard, as a user
# would: the program's frame with a model runs under wine on this run's X
# display (state_frame, which reads the viewer's state record in-process
# and writes it to a file), xdotool clicks the model to pick it and presses
# Ctrl+C, Ctrl+V twice and Ctrl+D, and the state record must count four
# scene objects, one history step more each, and the window's next autosave
# holds the same four; Ctrl+Z three times brings the count back to one. The
# X clipboard (which wine bridges to the Windows clipboard) holds a marker
# text throughout: the keys never write the system clipboard.
#
#   clipboard_keys_test.sh STATE_FRAME RENDER_HELPER FILE
#
# A FILE that begins with "@" names a sample under the sample cache. Exits 77
# (skipped) when the sample, xdotool or xclip is not at hand.
set -euo pipefail
frame_exe="$1" helper="$2" file="$3"
source "$(dirname "$0")/view_script_common.sh"
resolve_sample file
need_tools xdotool xclip
make_work clipboard-keys
# The window keeps what it does to a model in records by the model's path,
# and a later test on the same sample would open it as this one left it: it
# works on a copy of its own, removed with the work folder.
cp "$file" "$work/"
file="$work/$(basename "$file")"
frame_pid="" clip_pid=""
stop_all() {
  for pid in $frame_pid $clip_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  frame_pid="" clip_pid=""
}
trap 'stop_all; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; [[ -f "$work/state" ]] && echo "state: $(cat "$work/state")"; exit 1; }

marker="clipboard-keys-marker-$$"
printf '%s' "$marker" > "$work/marker"
timeout 250 xclip -quiet -selection clipboard -i "$work/marker" >/dev/null 2>&1 &
clip_pid=$!

TARNWICK_RENDER_EXE="$(winepath -w "$helper")" wine "$frame_exe" "$(winepath -w "$file")" "$(winepath -w "$work/state")" >/dev/null 2>&1 &
frame_pid=$!

# The value of FIELD in the state line ("" before the first one).
field() { [[ -f "$work/state" ]] && awk -v k="$1" '{for (i = 1; i < NF; i += 2) if ($i == k) print $(i + 1)}' "$work/state" || true; }
# Waits until the window settled with N objects (nothing composing).
wait_objects() {  # N WHAT
  for _ in $(seq 1 300); do
    [[ "$(field objects)" == "$1" && "$(field composing)" == "0" ]] && return 0
    sleep 0.2
  done
  fail "$2: the window did not settle with $1 objects"
}

for _ in $(seq 1 300); do
  [[ "$(field model)" == "1" ]] && break
  sleep 0.2
done
[[ "$(field model)" == "1" ]] || fail "no model was shown"

# Where the model is on the display, once a frame shows.
centre=""
for _ in $(seq 1 120); do
  sleep 0.5
  import -display "$DISPLAY" -window root "$work/shot.png" 2>/dev/null || continue
  [[ -n "${TW_KEEP_SHOTS:-}" ]] && cp "$work/shot.png" "$TW_KEEP_SHOTS/clipboard-keys.png" || true
  $magick "$work/shot.png" -alpha off -depth 8 rgb:- > "$work/shot.rgb"
  size="$($magick "$work/shot.png" -format '%w %h' info:)"
  centre="$(python3 - "$work/shot.rgb" $size <<'PY'
import sys
path, sw, sh = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
d = open(path, "rb").read()
# The 16-pixel cell with the most near-white pixels: the model's body (the
# floor and its grid are darker greys, the background black).
cells = {}
for y in range(0, min(sh, 700), 2):
    for x in range(0, min(sw, 700), 2):
        i = (y * sw + x) * 3
        if min(d[i], d[i + 1], d[i + 2]) > 210:
            key = (x // 16, y // 16)
            cells[key] = cells.get(key, 0) + 1
best = max(cells.items(), key=lambda kv: kv[1]) if cells else None
print(f"{best[0][0] * 16 + 8} {best[0][1] * 16 + 8}" if best and best[1] > 40 else "")
PY
)"
  [[ -n "$centre" ]] && break
done
[[ -n "$centre" ]] || fail "the model never showed on the display"
read -r mx my <<< "$centre"
echo "model at $mx,$my"

xdotool mousemove "$mx" "$my"
sleep 0.3
xdotool click 1
for _ in $(seq 1 50); do
  [[ "$(field picked)" != "-1" && -n "$(field picked)" ]] && break
  sleep 0.2
done
[[ "$(field picked)" == "0" ]] || fail "the click did not pick the model"
wait_objects 1 "after the pick"
depth0="$(field history)"

xdotool key ctrl+c
sleep 0.5
[[ "$(field objects)" == "1" ]] || fail "Ctrl+C changed the scene"
xdotool key ctrl+v
wait_objects 2 "the first Ctrl+V"
xdotool key ctrl+v
wait_objects 3 "the second Ctrl+V"
[[ "$(field picked)" == "2" ]] || fail "the second paste's copy is not picked"
xdotool key ctrl+d
wait_objects 4 "Ctrl+D"
depth1="$(field history)"
echo "history depth $depth0 -> $depth1"
[[ "$depth1" -eq $((depth0 + 3)) ]] || fail "the three additions are not three undo steps"

# The window autosaves the edited scene within 30 s of its first change; the
# autosave must hold the four objects the state record counts.
autosaves="${WINEPREFIX:-$HOME/.wine}/drive_c/users/$(whoami)/AppData/Roaming/Tarnwick/autosave"
stem="$(basename "$file")"
stem="${stem%.*}"
saved=""
for _ in $(seq 1 120); do
  saved="$(find "$autosaves" -maxdepth 1 -name "$stem*.twscene" -newer "$work/marker" -printf '%T@ %p\n' 2>/dev/null |
    sort -rn | head -n 1 | cut -d' ' -f2- || true)"
  [[ -n "$saved" ]] && break
  sleep 0.5
done
[[ -n "$saved" ]] || fail "no autosave of $stem appeared within a minute"
saved_count="$(sed -nE 's/^f\.obj\.count = ([0-9]+)\r?$/\1/p' "$saved" | head -n 1 || true)"
echo "autosave $(basename "$saved") holds $saved_count objects, the state record $(field objects)"
[[ "$saved_count" == "$(field objects)" && "$saved_count" == "4" ]] || fail "the autosave holds '$saved_count' objects"

for left in 3 2 1; do
  xdotool key ctrl+z
  wait_objects "$left" "Ctrl+Z down to $left"
done

got="$(xclip -selection clipboard -o 2>/dev/null || true)"
[[ "$got" == "$marker" ]] || fail "the system clipboard changed: '$got'"
echo "ok: four objects, three undone, the system clipboard untouched"
