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
work="$(mktemp -d "${TMPDIR:-/tmp}/pane-view.XXXXXX")"
trap 'rm -rf "$work"' EXIT
magick=convert-im6.q16
for f in "$@"; do [[ -f "$f" ]] || { echo "sample not at hand: $f"; exit 77; }; done

# The pane once it has settled: two shots a second apart that are equal and
# not the bare background.
shoot() {  # FILE OUT.png
  local file="$1" out="$2" pid i
  wine "$host" "$(winepath -w "$file")" --size "${size}x${size}" --seconds 60 >/dev/null 2>&1 &
  pid=$!
  local prev=""
  for i in $(seq 1 80); do
    sleep 0.5
    import -display "$DISPLAY" -window root -crop "${size}x${size}+0+0" +repage "$work/shot.png" 2>/dev/null || continue
    local sum; sum="$($magick "$work/shot.png" rgb:- | md5sum | cut -c1-32)"
    local colours; colours="$($magick "$work/shot.png" -format '%k' info:)"
    if [[ "$sum" == "$prev" && "$colours" -gt 3 ]]; then break; fi
    prev="$sum"
  done
  cp "$work/shot.png" "$out"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

raw() { $magick "$1" -alpha off -depth 8 rgb:-; }
dims() { $magick "$1" -format '%w %h' info:; }

i=0
for f in "$@"; do
  i=$((i + 1))
  if [[ "$kind" == picture ]]; then
    wine "$probe" "$(winepath -w "$f")" "$(winepath -w "$work/ref$i.png")" >/dev/null
  else
    wine "$probe" "$(winepath -w "$f")" "$(winepath -w "$work/ref$i.png")" --size "$size" >/dev/null
  fi
  shoot "$f" "$work/pane$i.png"
  raw "$work/ref$i.png" > "$work/ref$i.rgb"
  raw "$work/pane$i.png" > "$work/pane$i.rgb"
  echo "$(dims "$work/ref$i.png")" > "$work/ref$i.size"
  [[ -n "${TW_KEEP_SHOTS:-}" ]] && cp "$work/pane$i.png" "$work/ref$i.png" "$TW_KEEP_SHOTS/" || true
done

python3 - "$kind" "$size" "$work" "$#" <<'PY'
import sys
kind, size, work, count = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])

def load(name, w, h):
    data = open(f"{work}/{name}.rgb", "rb").read()
    assert len(data) == w * h * 3, (name, len(data), w, h)
    return lambda x, y: data[(y * w + x) * 3:(y * w + x) * 3 + 3]

failures = []
if kind == "picture":
    rw, rh = map(int, open(f"{work}/ref1.size").read().split())
    ref, pane = load("ref1", rw, rh), load("pane1", size, size)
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
    masks = []
    for i in range(1, count + 1):
        ref, pane = load(f"ref{i}", size, size), load(f"pane{i}", size, size)
        def mask(img):
            bg = img(2, 2)
            m = set()
            for y in range(0, size, 4):
                for x in range(0, size, 4):
                    p = img(x, y)
                    if max(abs(p[c] - bg[c]) for c in range(3)) > 24:
                        m.add((x, y))
            return m
        mp, mr = mask(pane), mask(ref)
        cells = (size // 4) ** 2
        # The model's own colours (its textures among them) under the
        # silhouette both pictures share.
        both = mp & mr or {(0, 0)}
        mean = lambda img: [sum(img(x, y)[c] for x, y in both) / len(both) for c in range(3)]
        colour_gap = max(abs(a - b) for a, b in zip(mean(pane), mean(ref)))
        union = len(mp | mr) or 1
        iou = len(mp & mr) / union
        print(f"model {i}: pane covers {len(mp) / cells:.3f}, probe {len(mr) / cells:.3f}, overlap {iou:.2f}, "
              f"colour gap {colour_gap:.1f}")
        if colour_gap > 10:
            failures.append(f"model {i}: the pane's colours are not the probe's")
        if len(mp) < cells * 0.005:
            failures.append(f"model {i}: the pane is blank")
        if iou < 0.6:
            failures.append(f"model {i}: the silhouette is not where the probe puts it")
        masks.append(mp)
    for i in range(len(masks)):
        for j in range(i + 1, len(masks)):
            if masks[i] == masks[j]:
                failures.append(f"models {i + 1} and {j + 1} show the same pane")
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
PY
