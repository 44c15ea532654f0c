#!/usr/bin/env bash
# The pane of a real viewer window on the display, against the probe's
# picture of the same file: viewer_host shows the file (under wine, on this
# run's X display), the display is photographed with ImageMagick's import,
# and the pane's pixels are compared with `tarnwick_probe FILE OUT.png`.
#
#   pane_view_test.sh HOST PROBE picture FILE        colours within a few
#                                                    levels, in place
#   pane_view_test.sh HOST PROBE model FILE [FILE...] silhouette where the
#                                                    probe puts it; models differ
# PANE_HOST_MODE, when set, is the word HOST takes before the file (the
# plug-in's opus_host takes "viewer").
# A FILE that begins with "@" names a sample under the sample cache
# (~/.cache/tarnwick/src), fetched by the repository's scripts when missing.
# Exits 77 (skipped) when a sample is not at hand.
set -euo pipefail
host="$1" probe="$2" kind="$3"; shift 3
tools="$(cd "$(dirname "$0")/../../../../tools" && pwd)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/src"
files=()
for f in "$@"; do
  if [[ "$f" == @* ]]; then
    f="$cache/${f#@}"
    if [[ ! -f "$f" ]]; then
      bash "$tools/fetch-image-samples.sh" >/dev/null 2>&1 || true
      bash "$tools/fetch-model-samples.sh" >/dev/null 2>&1 || true
    fi
  fi
  files+=("$f")
done
set -- "${files[@]}"
size=480
# What the host starts (the render helper, the export agent's start) carries
# the test's mark: the test ends with it.
source "$(dirname "$0")/../../../../testing/own_processes.sh"
own_processes_mark
work="$(mktemp -d "${TMPDIR:-/tmp}/pane-view.XXXXXX")"
trap 'own_processes_end 0 >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
# The host runs on a fresh profile of its own, as a new user's viewer does:
# the probe's pictures are drawn with the default settings, and a setting
# another test stored in the prefix's profile (the floor switched off, say)
# would make the pane differ from them.
mkdir -p "$work/profile/Roaming" "$work/profile/Local"
TW_HOST_PROFILE="$(winepath -w "$work/profile")"
export TW_HOST_PROFILE
magick=convert-im6.q16
for f in "$@"; do [[ -f "$f" ]] || { echo "sample not at hand: $f"; exit 77; }; done

# The bottom right corner of the 1280 x 1024 display: the other tests' windows
# mostly sit at the top left.
at_x=$((1280 - size)) at_y=$((1024 - size))

raw() { $magick "$1" -alpha off -depth 8 rgb:-; }
dims() { $magick "$1" -format '%w %h' info:; }

# Starts viewer_host on FILE; its pid in $host_pid.
start_host() {
  wine "$host" ${PANE_HOST_MODE:-} "$(winepath -w "$1")" --size "${size}x${size}" --at "$at_x,$at_y" --seconds 90 >/dev/null 2>&1 &
  host_pid=$!
}
stop_host() {
  kill "$host_pid" 2>/dev/null || true
  wait "$host_pid" 2>/dev/null || true
}
# One photograph of the pane once it has settled: two shots half a second
# apart that are equal and not a bare background.
shoot() {  # OUT.png
  local prev="" i sum colours
  for i in $(seq 1 80); do
    sleep 0.5
    import -display "$DISPLAY" -window root -crop "${size}x${size}+${at_x}+${at_y}" +repage "$work/shot.png" \
      2>/dev/null || continue
    sum="$($magick "$work/shot.png" rgb:- | md5sum | cut -c1-32)"
    colours="$($magick "$work/shot.png" -format '%k' info:)"
    if [[ "$sum" == "$prev" && "$colours" -gt 3 ]]; then break; fi
    prev="$sum"
  done
  cp "$work/shot.png" "$1"
  raw "$1" > "${1%.png}.rgb"
}

# compare KIND REF.rgb REF_W REF_H PANE.rgb: the verdict on one pair.
compare() {
python3 - "$@" "$size" <<'PY'
import sys
kind, ref_path, rw, rh, pane_path, size = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], int(sys.argv[6])

def load(path, w, h):
    data = open(path, "rb").read()
    assert len(data) == w * h * 3, (path, len(data), w, h)
    return lambda x, y: data[(y * w + x) * 3:(y * w + x) * 3 + 3]

ref, pane = load(ref_path, rw, rh), load(pane_path, size, size)
failures = []
if kind == "picture":
    zoom = min(size / rw, size / rh)
    ox, oy = (size - rw * zoom) / 2, (size - rh * zoom) / 2
    diffs = []
    # Points in the middle of a 10 x 10 grid over the picture: each compares
    # the pane's pixel with the probe's pixel under it.
    for gy in range(10):
        for gx in range(10):
            ix, iy = (gx + 0.5) * rw / 10, (gy + 0.5) * rh / 10
            px, py = int(ox + ix * zoom), int(oy + iy * zoom)
            a, b = pane(px, py), ref(int(ix), int(iy))
            diffs.append(max(abs(a[c] - b[c]) for c in range(3)))
    diffs.sort()
    print(f"picture {rw}x{rh}: median difference {diffs[50]}, 90th percentile {diffs[90]}")
    if diffs[50] > 4 or diffs[90] > 12:
        failures.append("the pane's colours are not the probe's")
else:
    # The side panel's bars stand along the pane's edges (the strip, the
    # rails, the corner button): only the pane inside them is compared.
    inner = 72
    def mask(img):
        bg = img(2, 2)
        m = set()
        for y in range(inner, size - inner, 4):
            for x in range(inner, size - inner, 4):
                p = img(x, y)
                if max(abs(p[c] - bg[c]) for c in range(3)) > 24:
                    m.add((x, y))
        return m
    mp, mr = mask(pane), mask(ref)
    cells = ((size - 2 * inner) // 4) ** 2
    iou = len(mp & mr) / (len(mp | mr) or 1)
    # The model's own colours (its textures among them) under the
    # silhouette both pictures share.
    both = mp & mr or {(0, 0)}
    mean = lambda img: [sum(img(x, y)[c] for x, y in both) / len(both) for c in range(3)]
    colour_gap = max(abs(a - b) for a, b in zip(mean(pane), mean(ref)))
    print(f"model: pane covers {len(mp) / cells:.3f}, probe {len(mr) / cells:.3f}, overlap {iou:.2f}, "
          f"colour gap {colour_gap:.1f}")
    if len(mp) < cells * 0.005:
        failures.append("the pane is blank")
    if iou < 0.6:
        failures.append("the silhouette is not where the probe puts it")
    if colour_gap > 10:
        failures.append("the pane's colours are not the probe's")
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
PY
}

# The viewer's log in the host's profile: on a failure the lines that say
# what the pane opened with (the settings, the choices remembered for the
# file's kind) are printed.
log="$work/profile/Local/Tarnwick/logs/tarnwick.log"
log_mark="$( [[ -f "$log" ]] && wc -l < "$log" || echo 0)"
opened_with() {
  [[ -f "$log" ]] || { echo "no log at $log"; return 0; }
  tail -n +"$((log_mark + 1))" "$log" | tr -d '\r' | grep -a -E "viewer: settings |remembered|render: mesh render" | tail -n 12 || true
}

status=0
i=0
for f in "$@"; do
  i=$((i + 1))
  if [[ "$kind" == picture ]]; then
    wine "$probe" "$(winepath -w "$f")" "$(winepath -w "$work/ref$i.png")" >/dev/null
  else
    wine "$probe" "$(winepath -w "$f")" "$(winepath -w "$work/ref$i.png")" --size "$size" >/dev/null
  fi
  raw "$work/ref$i.png" > "$work/ref$i.rgb"
  read -r rw rh <<< "$(dims "$work/ref$i.png")"
  start_host "$f"
  # The display is shared with the other tests' windows, one of which may
  # cover the corner for a moment: a pane that does not match is
  # photographed again (a wrong pane never matches), at most four times.
  ok=0
  for attempt in 1 2 3 4; do
    shoot "$work/pane$i.png"
    if compare "$kind" "$work/ref$i.rgb" "$rw" "$rh" "$work/pane$i.rgb"; then ok=1; break; fi
    [[ -n "${TW_KEEP_SHOTS:-}" ]] && cp "$work/pane$i.png" "$TW_KEEP_SHOTS/pane$i-missed$attempt.png" || true
    sleep 1
  done
  stop_host
  [[ -n "${TW_KEEP_SHOTS:-}" ]] && cp "$work/pane$i.png" "$work/ref$i.png" "$TW_KEEP_SHOTS/" || true
  ((ok)) || { echo "FAIL: $f"; echo "what the pane opened with:"; opened_with; status=1; }
done
# Different models give different panes.
if [[ "$kind" == model && $i -gt 1 ]]; then
  for a in $(seq 1 $i); do
    for b in $(seq $((a + 1)) $i); do
      if cmp -s "$work/pane$a.rgb" "$work/pane$b.rgb"; then echo "FAIL: models $a and $b show the same pane"; status=1; fi
    done
  done
fi
own_processes_end 30 || status=1
exit $status
