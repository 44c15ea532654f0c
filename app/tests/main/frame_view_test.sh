#!/usr/bin/env bash
# The stand-alone program on the display, against the probe's picture of the
# same file: `tarnwick_view FILE` runs (under wine, on this run's X display),
# the display is photographed with ImageMagick's import, the frame's pane is
# found as the part of the photograph that is not the bare display, and what
# it shows is compared with `tarnwick_probe FILE OUT.png`.
#
#   frame_view_test.sh VIEW PROBE picture FILE  the frame at its own size;
#                                               colours within a few levels
#   frame_view_test.sh VIEW PROBE model FILE    a serving frame of 480 x 480;
#                                               the silhouette where the
#                                               probe puts it
# A FILE that begins with "@" names a sample under the sample cache
# (~/.cache/tarnwick/src), fetched by the repository's scripts when missing.
# Exits 77 (skipped) when the sample is not at hand.
set -euo pipefail
view="$1" probe="$2" kind="$3" file="$4"
source "$(dirname "$0")/view_script_common.sh"
resolve_sample file fetch-image-samples.sh fetch-model-samples.sh
make_work frame-view

size=480
if [[ "$kind" == picture ]]; then
  wine "$probe" "$(winepath -w "$file")" "$(winepath -w "$work/ref.png")" >/dev/null
  view_args=()
else
  wine "$probe" "$(winepath -w "$file")" "$(winepath -w "$work/ref.png")" --size "$size" >/dev/null
  # A serving frame takes the client size it is given.
  view_args=(--serve --size "${size}x${size}" --serve-name "frame-view-$$")
fi
read -r rw rh <<< "$($magick "$work/ref.png" -format '%w %h' info:)"
$magick "$work/ref.png" -alpha off -depth 8 rgb:- > "$work/ref.rgb"

# The frame keeps its settings in a fresh roaming profile, as a new user's
# does: the probe's picture is drawn with the default settings, and a
# setting another test stored in the prefix's profile (the floor switched
# off, say) would make the pane differ from it. Wine gives the first process
# its prefix's APPDATA whatever the caller sets, so the frame starts under
# cmd with the profile set there; the log stays in the prefix's.
mkdir -p "$work/Roaming"
source "$(dirname "$0")/../../../testing/own_processes.sh"
own_processes_mark
# Ending wine's cmd leaves the frame it started running: the frame, and
# anything it started, are ended with the test.
trap 'stop_view; own_processes_end 0 >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
log_start="$(log_mark)"
# (The paths go to cmd unquoted: quotes inside its one argument would reach
# the program; the samples' and the work folder's paths have no spaces.)
wine cmd /c "set APPDATA=$(winepath -w "$work/Roaming")&& $(winepath -w "$view") ${view_args[*]} $(winepath -w "$file")" \
  >/dev/null 2>&1 &
view_pid=$!

# One photograph once the display has settled: two shots half a second apart
# that are equal and show more than a bare background.
shoot() {
  local prev="" sum colours i
  for i in $(seq 1 80); do
    sleep 0.5
    import -display "$DISPLAY" -window root "$work/shot.png" 2>/dev/null || continue
    sum="$($magick "$work/shot.png" rgb:- | md5sum | cut -c1-32)"
    colours="$($magick "$work/shot.png" -format '%k' info:)"
    if [[ "$sum" == "$prev" && "$colours" -gt 3 ]]; then break; fi
    prev="$sum"
  done
  $magick "$work/shot.png" -alpha off -depth 8 rgb:- > "$work/shot.rgb"
  read -r sw sh <<< "$($magick "$work/shot.png" -format '%w %h' info:)"
}

compare() {
python3 - "$kind" "$work/ref.rgb" "$rw" "$rh" "$work/shot.rgb" "$sw" "$sh" <<'PY'
import sys
kind, ref_path, rw, rh, shot_path, sw, sh = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], int(sys.argv[6]), int(sys.argv[7])
ref, shot = open(ref_path, "rb").read(), open(shot_path, "rb").read()
at = lambda data, w, x, y: data[(y * w + x) * 3:(y * w + x) * 3 + 3]
# The frame's client area: what is not the display's black background.
xs, ys = [], []
for y in range(sh):
    row = shot[y * sw * 3:(y + 1) * sw * 3]
    if row.strip(b"\0"):
        ys.append(y)
for x in range(sw):
    if any(at(shot, sw, x, y) != b"\0\0\0" for y in range(ys[0], ys[-1] + 1, 4)) if ys else False:
        xs.append(x)
if not xs or not ys:
    print("FAIL: nothing on the display"); sys.exit(1)
px0, py0, pw, ph = xs[0], ys[0], xs[-1] - xs[0] + 1, ys[-1] - ys[0] + 1
print(f"pane {pw}x{ph} at {px0},{py0}")
if pw < 480 - 16 or ph < 360 - 40:
    print("FAIL: the frame is smaller than its minimum"); sys.exit(1)
if kind == "model":
    if (pw, ph) != (rw, rh):
        print(f"FAIL: the pane is {pw}x{ph}, not {rw}x{rh}"); sys.exit(1)
    pane = lambda x, y: at(shot, sw, px0 + x, py0 + y)
    probe = lambda x, y: at(ref, rw, x, y)
    def mask(img):
        bg = img(2, 2)
        return {(x, y) for y in range(inner, ph - inner, 4) for x in range(inner, pw - inner, 4)
                if max(abs(img(x, y)[c] - bg[c]) for c in range(3)) > 24}
    # The side panel's bars stand along the pane's edges (the strip, the
    # rails, the corner button): only the pane inside them is compared.
    inner = 72
    mp, mr = mask(pane), mask(probe)
    cells = ((pw - 2 * inner) // 4) * ((ph - 2 * inner) // 4)
    iou = len(mp & mr) / (len(mp | mr) or 1)
    # The model's own colours under the silhouette both pictures share.
    both = mp & mr or {(0, 0)}
    mean = lambda img: [sum(img(x, y)[c] for x, y in both) / len(both) for c in range(3)]
    gap = max(abs(a - b) for a, b in zip(mean(pane), mean(probe)))
    print(f"model: pane covers {len(mp) / cells:.3f}, probe {len(mr) / cells:.3f}, overlap {iou:.2f}, "
          f"colour gap {gap:.1f}")
    sys.exit(0 if len(mp) >= cells * 0.005 and iou >= 0.6 and gap <= 10 else 1)
zoom = min(pw / rw, ph / rh)
ox, oy = px0 + (pw - rw * zoom) / 2, py0 + (ph - rh * zoom) / 2
# The image panel's toolbar and readout stand at the pane's foot while the
# pointer is over the frame: the picture is compared above them.
foot = py0 + ph - 130
diffs = []
for gy in range(10):
    for gx in range(10):
        ix, iy = (gx + 0.5) * rw / 10, (gy + 0.5) * rh / 10
        sy = int(oy + iy * zoom)
        if sy >= foot:
            continue
        a = at(shot, sw, int(ox + ix * zoom), sy)
        b = at(ref, rw, int(ix), int(iy))
        diffs.append(max(abs(a[c] - b[c]) for c in range(3)))
diffs.sort()
if len(diffs) < 50:
    print("FAIL: too little of the picture stands above the panel"); sys.exit(1)
median, p90 = diffs[len(diffs) // 2], diffs[len(diffs) * 9 // 10]
print(f"picture {rw}x{rh}: median difference {median}, 90th percentile {p90} over {len(diffs)} points")
sys.exit(0 if median <= 4 and p90 <= 12 else 1)
PY
}

# Another test's window may cover the frame for a moment: a pane that does
# not match is photographed again (a wrong pane never matches).
for attempt in 1 2 3 4; do
  shoot
  if compare; then
    [[ -n "${TW_KEEP_SHOTS:-}" ]] && cp "$work/shot.png" "$TW_KEEP_SHOTS/frame-view.png" || true
    # Under wine the pane chose the CPU by itself, and the log says so once.
    said="$(tail -n +"$((log_start + 1))" "$tw_log" 2>/dev/null | grep -ac "gpu ui: under wine .* the panes paint on the CPU" || true)"
    if [[ "$said" != 1 ]]; then
      echo "FAIL: the log has $said lines on the choice of the CPU paint, not one"
      exit 1
    fi
    exit 0
  fi
  sleep 1
done
[[ -n "${TW_KEEP_SHOTS:-}" ]] && cp "$work/shot.png" "$TW_KEEP_SHOTS/frame-view-failed-$$.png" || true
# Which windows stood on the display, so a window of another program that
# covered the frame can be named.
echo "windows shown:"
for id in $(xdotool search --onlyvisible --name '' 2>/dev/null | head -40); do
  geometry="$(xdotool getwindowgeometry "$id" 2>/dev/null | tr -s ' \n' ' ' || true)"
  echo "  $id \"$(xdotool getwindowname "$id" 2>/dev/null)\" $geometry"
done
echo "FAIL: the frame's pane does not show $file as the probe does"
exit 1
