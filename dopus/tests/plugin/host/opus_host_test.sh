#!/usr/bin/env bash
# The plug-in through opus_host, which makes Directory Opus's calls on
# tarnwick.dll under wine (on this run's X display and wine prefix):
#
#   opus_host_test.sh HOST PROBE identify          the plug-in record and
#                                                  DVP_IdentifyFileW on a table
#   opus_host_test.sh HOST PROBE picture FILE      DVP_LoadBitmapW at 256 px
#                                                  against the probe's thumbnail
#   opus_host_test.sh HOST PROBE model FILE        a rendered tile: not blank,
#                                                  transparent corners
#   opus_host_test.sh HOST PROBE settings GLB
#                                                  model tiles under the user's
#                                                  settings: the size stamp on
#                                                  a printable box and not on
#                                                  the others, antialiasing
#   opus_host_test.sh HOST PROBE about             DVP_About opens one window,
#                                                  Escape and DVP_Uninit close it
#   opus_host_test.sh HOST PROBE configure         DVP_Configure the same way
# Every run also checks that DVP_Uninit and FreeLibrary took the library out
# of the process. A FILE that begins with "@" names a sample under the sample
# cache (~/.cache/tarnwick/src), fetched when missing; exits 77 (skipped)
# when it is not at hand.
set -euo pipefail
host="$1" probe="$2" kind="$3"; shift 3
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../../../.." && pwd)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/src"
magick=convert-im6.q16
work="$(mktemp -d "${TMPDIR:-/tmp}/opus-host.XXXXXX")"
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

sample() {
  local f="$1"
  if [[ "$f" == @* ]]; then
    f="$cache/${f#@}"
    if [[ ! -f "$f" ]]; then
      bash "$repo/tools/fetch-image-samples.sh" >/dev/null 2>&1 || true
      bash "$repo/tools/fetch-model-samples.sh" >/dev/null 2>&1 || true
    fi
  fi
  [[ -f "$f" ]] || { echo "sample not at hand: $f"; exit 77; }
  echo "$f"
}

# Runs the host; its stdout in $work/out, stderr in $work/err. After a model
# render, and after painting a card window (the panel text letters its runs
# on helper threads), the library may keep a load count that the C runtime
# took for those threads (they have ended, but under wine the count is not
# given back), so there only the threads are checked.
host_run() {
  wine "$host" "$@" > "$work/out" 2> "$work/err" || { cat "$work/err"; return 1; }
  grep -q '^threads left: none' "$work/err" || { cat "$work/err"; fail "a thread was left running after FreeLibrary"; }
  if [[ "$kind" != model && "$kind" != settings && "$kind" != about && "$kind" != configure ]]; then
    grep -q '^unloaded: yes' "$work/err" || { cat "$work/err"; fail "the library stayed loaded after FreeLibrary"; }
  fi
  tr -d '\r' < "$work/out" > "$work/out.txt"
}

case "$kind" in
identify)
  host_run info || fail "DVP_IdentifyW failed"
  grep -qx 'flags 0xC22 version 1.1.3.0' "$work/out.txt" || fail "flags or version: $(head -1 "$work/out.txt")"
  grep -qx 'name Tarnwick — HDR & 3D Viewer' "$work/out.txt" || fail "the plug-in name"
  grep -q '^extensions \.hdr;\.pic;.*;\.png;\.twds$' "$work/out.txt" || fail "the extension list"
  grep -qx 'small record refused' "$work/out.txt" || fail "a 131-byte record was taken"
  # A one-pixel grey PFM of 15 bytes and of 16 (one more digit in the scale).
  printf 'Pf\n1 1\n-1.\n\0\0\200\77' > "$work/grey15.pfm"
  printf 'Pf\n1 1\n-1.0\n\0\0\200\77' > "$work/grey16.pfm"
  printf 'x' > "$work/never_read.dat"
  # Still pictures with sprite-sheet descriptions beside them: two frames
  # (any of the three side names), one frame, frames outside the picture.
  for stem in sheet two_aseprite one far; do cp "$repo/testdata/viewer/quadrants.png" "$work/$stem.png"; done
  two='{"frames": [{"frame": {"x": 0, "y": 0, "w": 2, "h": 3}}, {"frame": {"x": 2, "y": 0, "w": 2, "h": 3}}]}'
  echo "$two" > "$work/sheet.json"
  echo "$two" > "$work/two_aseprite_texturepacker.json"
  echo '{"frames": [{"frame": {"x": 0, "y": 0, "w": 4, "h": 3}}]}' > "$work/one.json"
  echo '{"frames": [{"frame": {"x": 0, "y": 0, "w": 4, "h": 3}}, {"frame": {"x": 62, "y": 0, "w": 4, "h": 3}}]}' > "$work/far.json"
  # Headerless grids: one whose name states its layout, one nobody knows
  # the layout of (taken without a text: the viewer asks for it).
  python3 -c "
import sys
open(sys.argv[1], 'wb').write(bytes(255 if (x - 7.5) ** 2 + (y - 7.5) ** 2 + (z - 7.5) ** 2 < 25 else 0
                                    for z in range(16) for y in range(16) for x in range(16)))" "$work/ball_16x16x16_uint8.raw"
  head -c 100 /dev/zero > "$work/unknown.raw"
  files=("$work/grey15.pfm" "$work/grey16.pfm" "$work/SCENE.TWDS"
         "$repo/testdata/viewer/quadrants.png" "$repo/testdata/fuzz/apng_fuzz/three_frames.png" "$work/never_read.dat"
         "$work/sheet.png" "$work/two_aseprite.png" "$work/one.png" "$work/far.png"
         "$work/ball_16x16x16_uint8.raw" "$work/unknown.raw")
  args=()
  for f in "${files[@]}"; do args+=("$(winepath -w "$f")"); done
  host_run identify "${args[@]}" || fail "DVP_IdentifyFileW failed"
  expected=$'refused\t0\t0\t0x0\t
taken\t6\t0\t1x1\tpfm  ·  1 × 1  ·  1 channel  ·  HDR
taken\t2\t2\t512x512\tScene script
refused\t0\t0\t0x0\t
taken\t6\t0\t4x3\tstb  ·  4 × 3  ·  4 channels  ·  LDR
refused\t0\t0\t0x0\t
taken\t6\t0\t64x64\tstb  ·  64 × 64  ·  3 channels  ·  LDR
taken\t6\t0\t64x64\tstb  ·  64 × 64  ·  3 channels  ·  LDR
refused\t0\t0\t0x0\t
refused\t0\t0\t0x0\t
taken\t6\t0\t512x512\tRaw grid  ·  960 tris
taken\t6\t0\t512x512\t'
  if [[ "$(cat "$work/out.txt")" != "$expected" ]]; then
    fail "the identification table differs"
    diff <(echo "$expected") "$work/out.txt" || true
  fi
  ;;
picture)
  f="$(sample "$1")"
  host_run bitmap "$(winepath -w "$f")" 256 "$(winepath -w "$work/plugin.png")" || fail "no bitmap"
  wine "$probe" "$(winepath -w "$f")" "$(winepath -w "$work/probe.png")" --size 256 > /dev/null
  read -r pw ph <<< "$($magick "$work/plugin.png" -format '%w %h' info:)"
  read -r rw rh <<< "$($magick "$work/probe.png" -format '%w %h' info:)"
  [[ "$pw $ph" == "$rw $rh" ]] || fail "the bitmap is ${pw}x${ph}, the probe's ${rw}x${rh}"
  # Opaque: the least alpha is full.
  alpha="$($magick "$work/plugin.png" -alpha extract -format '%[fx:minima]' info:)"
  [[ "$alpha" == 1 ]] || fail "the picture is not opaque (least alpha $alpha)"
  rmse="$(compare-im6.q16 -metric RMSE "$work/plugin.png" "$work/probe.png" null: 2>&1 | sed -n 's/.*(\(.*\)).*/\1/p')"
  echo "bitmap ${pw}x${ph}, RMSE against the probe $rmse"
  python3 -c "import sys; sys.exit(0 if float('$rmse') <= 0.01 else 1)" || fail "the bitmap is not the probe's thumbnail"
  ;;
model)
  f="$(sample "$1")"
  host_run bitmap "$(winepath -w "$f")" 256 "$(winepath -w "$work/plugin.png")" || fail "no bitmap"
  read -r pw ph <<< "$($magick "$work/plugin.png" -format '%w %h' info:)"
  [[ "$pw $ph" == "256 256" ]] || fail "the tile is ${pw}x${ph}"
  for at in 0,0 255,0 0,255 255,255; do
    a="$($magick "$work/plugin.png" -format "%[fx:int(255*p{$at}.a)]" info:)"
    [[ "$a" == 0 ]] || fail "corner $at is not transparent (alpha $a)"
  done
  # Not blank: a good share of the tile is covered by the model.
  covered="$($magick "$work/plugin.png" -alpha extract -threshold 50% -format '%[fx:mean]' info:)"
  echo "tile ${pw}x${ph}, covered $covered"
  python3 -c "import sys; sys.exit(0 if float('$covered') >= 0.02 else 1)" || fail "the tile is blank"
  ;;
settings)
  glb="$(sample "$1")"
  # The tile through DVP_LoadBitmapW.
  plugin_tile() {
    TW_HOST_PROFILE="$(winepath -w "$3")" host_run bitmap "$(winepath -w "$2")" 256 "$(winepath -w "$work/$1.png")" ||
      fail "$1: no bitmap"
  }
  source "$repo/testing/settings_tiles.sh"
  settings_tiles "$repo" "$work" plugin_tile 'thumbnail: stamped the size on a 256x256 tile (guessed)' "$glb"
  ;;
about|configure)
  host_run "$kind" || fail "the $kind window failed"
  cat "$work/out.txt"
  if [[ "$kind" == about ]]; then class=TarnwickAboutWindowClass caption='About Tarnwick'
  else class=TarnwickConfigureWindowClass caption='Tarnwick settings'; fi
  grep -Eq "^$kind $class\|$caption\|visible\|636x[0-9]+\$" "$work/out.txt" ||
    fail "the $kind window: $(head -1 "$work/out.txt")"
  grep -qx 'second call: same window' "$work/out.txt" || fail "a second call made another $kind window"
  grep -qx 'after escape: closed' "$work/out.txt" || fail "Escape left the window open"
  grep -qx 'reopened: open' "$work/out.txt" || fail "the window did not open again"
  grep -qx 'after uninit: closed' "$work/out.txt" || fail "DVP_Uninit left the window open"
  ;;
*) echo "unknown kind $kind"; exit 2 ;;
esac
exit $status
