#!/usr/bin/env bash
# tarnwick_shell.dll through COM as Explorer uses it, under wine:
# registration (twice) over a user whose .glb key named another thumbnail
# handler, the keys checked with `reg query`; the factory's answers; the
# thumbnails of a four-colour PNG, an OpenEXR sample and tile maps (their
# side files beside them, their clear parts clear) against the probe's
# pictures, of a draco GLB and an STL model (drawn, transparent corners),
# both in one process (the pictures of the processes of their own), of
# a damaged model (the placeholder mark) and of a file nobody shows
# (E_FAIL); model tiles under the user's settings (the size stamp on a
# printable box only, antialiasing); then unregistration, after which the
# .glb key exports as before.
#
#   shell_host_test.sh HOST DLL PROBE RENDER QUADRANTS.png
# Exits 77 (skipped) when a sample is not at hand.
set -euo pipefail
host="$1" dll="$2" probe="$3" render="$4" quadrants="$5"
tools="$(cd "$(dirname "$0")/../../tools" && pwd)"
repo="$(dirname "$tools")"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/src"
magick=convert-im6.q16
exr="$cache/samples-openexr/comp_piz.exr"
glb="$cache/samples-draco-testdata/Box/glTF_Binary/Box_Draco.glb"
stl="$cache/samples-assimp-stl/Spider_binary.stl"
tiled="$cache/samples-tiled/examples"
if [[ ! -f "$exr" || ! -f "$glb" || ! -f "$stl" || ! -d "$tiled" ]]; then
  bash "$tools/fetch-image-samples.sh" >/dev/null 2>&1 || true
  bash "$tools/fetch-model-samples.sh" >/dev/null 2>&1 || true
  bash "$tools/make-tiled-samples.sh" >/dev/null 2>&1 || true
fi
# The tile maps' samples are made from the tiled package's examples.
for f in "$exr" "$glb" "$stl" "$tiled/desert.tmx" "$tiled/hexagonal-mini.tmx" "$tiled/perspective_walls.tmx"; do
  [[ -f "$f" ]] || { echo "sample not at hand: $f"; exit 77; }
done
command -v compare-im6.q16 >/dev/null || { echo "ImageMagick's compare is not installed"; exit 77; }

# The programs the library starts (the render helper) carry the test's mark:
# the test ends with them.
source "$repo/testing/own_processes.sh"
own_processes_mark
work="$(mktemp -d "${TMPDIR:-/tmp}/shell-host.XXXXXX")"
failed=0
fail() { echo "FAILED: $*"; failed=1; }
w() { winepath -w "$1"; }

# A cold software device under wine is slower than a thumbnail's budget.
export TARNWICK_RENDER_EXE="$(w "$render")" TARNWICK_TEST_RENDER_DEADLINE_MS=60000 WINEDEBUG=-all

# The registry lock, held by a host process until its input closes (the
# cleanup ends it, so it goes unmarked).
coproc LOCK { TW_TEST_MARK= wine "$host" hold-registry; }
read -r -t 600 held <&"${LOCK[0]}" || true
[[ "${held:-}" == held* ]] || { echo "the registry lock was not taken"; exit 1; }

thumb_key='HKCU\Software\Classes\.glb\ShellEx\{E357FCCD-A995-4576-B01F-234630154E96}'
other='{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}'
own='{A9DC795B-B0BB-4F07-A93E-731713C1EE53}'
classes='HKCU\Software\Classes'
cleanup() {
  wine "$host" unregister "$(w "$dll")" >/dev/null 2>&1 || true
  wine reg delete "$classes\\.glb" /f >/dev/null 2>&1 || true
  exec {LOCK[1]}>&- 2>/dev/null || true
  wait "$LOCK_PID" 2>/dev/null || true
  own_processes_end 0 >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# reg export of a key as plain text (the export is UTF-16).
exported() { rm -f "$work/e.reg"; wine reg export "$1" "$(w "$work/e.reg")" /y >/dev/null 2>&1 && iconv -f UTF-16LE -t UTF-8 "$work/e.reg" | tr -d '\r'; }
# The default (or named) value of a key as reg query shows it; empty when none.
query() {  # KEY [VALUE]
  local out
  if [[ $# -ge 2 ]]; then out="$(wine reg query "$1" /v "$2" 2>/dev/null)" || return 0
  else out="$(wine reg query "$1" /ve 2>/dev/null)" || return 0; fi
  printf '%s\n' "$out" | tr -d '\r' | awk '/REG_(SZ|DWORD)/ { sub(/^.*REG_(SZ|DWORD)[ \t]+/, ""); print; exit }'
}

# A user whose .glb key named another thumbnail handler.
wine "$host" unregister "$(w "$dll")" >/dev/null 2>&1 || true
wine reg delete "$classes\\.glb" /f >/dev/null 2>&1 || true
wine reg add "$thumb_key" /ve /d "$other" /f >/dev/null
before="$(exported "$classes\\.glb")"
[[ -n "$before" ]] || fail "the .glb key could not be exported"

for i in 1 2; do
  wine "$host" register "$(w "$dll")" | grep -q "hr 0x00000000" || fail "registration $i"
done
dll_w="$(w "$dll")"
[[ "$(query "$classes\\CLSID\\$own\\InprocServer32")" == "$dll_w" ]] || fail "InprocServer32 names the library"
[[ "$(query "$classes\\CLSID\\$own\\InprocServer32" ThreadingModel)" == Apartment ]] || fail "ThreadingModel"
[[ "$(query "$classes\\CLSID\\$own" DisableProcessIsolation)" == 0x1 ]] || fail "DisableProcessIsolation"
[[ "$(query "$classes\\.exr\\ShellEx\\{E357FCCD-A995-4576-B01F-234630154E96}")" == "$own" ]] || fail ".exr thumbnail handler"
[[ "$(query "$classes\\.goo\\ShellEx\\{8895b1c6-b41f-4c1c-a562-0d564250836f}")" == '{68B8C0AA-2796-4C1C-A4A4-4AD86249A40A}' ]] ||
  fail ".goo preview handler"
[[ "$(query 'HKCU\Software\Microsoft\Windows\CurrentVersion\PreviewHandlers' '{68B8C0AA-2796-4C1C-A4A4-4AD86249A40A}')" == \
   "Tarnwick Preview Handler" ]] || fail "the PreviewHandlers entry"
[[ "$(query "$thumb_key")" == "$own" ]] || fail ".glb now names ours"
# The second registration did not save our own id as the one before.
[[ "$(query "$classes\\CLSID\\$own" "PreviousHandler{E357FCCD-A995-4576-B01F-234630154E96}.glb")" == "$other" ]] ||
  fail "the previous .glb handler is saved"
[[ "$(query "$classes\\CLSID\\$own" CreatedExtensionKey.exr)" == 0x1 ]] || fail "the created .exr key is noted"
[[ -z "$(query "$classes\\CLSID\\$own" CreatedExtensionKey.glb)" ]] || fail "the .glb key was the user's"

wine "$host" factory "$(w "$dll")" > "$work/factory.txt" || fail "the class factory: $(grep FAILED "$work/factory.txt" || true)"

raw_rgba() { $magick "$1" -depth 8 rgba:-; }
# ALPHA X Y of a PNG.
alpha_at() { $magick "$1" -format "%[fx:int(255*p{$2,$3}.a+0.5)]" info:; }

# A picture: opaque, the probe's thumbnail within a few levels.
picture_case() {  # NAME FILE SIZE [--item]
  local name="$1" file="$2" size="$3" out="$work/$1.png" ref="$work/$1.ref.png" line rmse
  line="$(wine "$host" thumb "$(w "$file")" "$size" "$(w "$out")" ${4:-} | tr -d '\r')" || { fail "$name: $line"; return; }
  [[ "$line" == "alpha 1 "* ]] || fail "$name: $line (wanted WTSAT_RGB)"
  wine "$probe" "$(w "$file")" "$(w "$ref")" --size "$size" >/dev/null || { fail "$name: the probe"; return; }
  [[ "$($magick "$out" -format '%wx%h' info:)" == "$($magick "$ref" -format '%wx%h' info:)" ]] || fail "$name: size"
  [[ "$($magick "$out" -alpha extract -format '%[fx:minima]' info:)" == 1 ]] || fail "$name: not opaque"
  $magick "$out" -alpha off "$work/$name.a.png"
  $magick "$ref" -alpha off "$work/$name.b.png"
  rmse="$(compare-im6.q16 -metric RMSE "$work/$name.a.png" "$work/$name.b.png" null: 2>&1 | sed -E 's/.*\((.*)\).*/\1/')" || true
  python3 -c "import sys; sys.exit(0 if float('$rmse') < 0.02 else 1)" 2>/dev/null || fail "$name: RMSE $rmse against the probe"
  echo "$name: $line, RMSE $rmse"
}

# A tile map: its tilesets and pictures read beside it, WTSAT_ARGB, the
# probe's thumbnail within a few levels on black, its corner as clear or as
# opaque as the map leaves it.
map_case() {  # NAME FILE SIZE CORNER_ALPHA
  local name="$1" file="$2" size="$3" out="$work/$1.png" ref="$work/$1.ref.png" line rmse
  line="$(wine "$host" thumb "$(w "$file")" "$size" "$(w "$out")" | tr -d '\r')" || { fail "$name: $line"; return; }
  wine "$probe" "$(w "$file")" "$(w "$ref")" --size "$size" >/dev/null || { fail "$name: the probe"; return; }
  [[ "$line" == "alpha 2 $($magick "$ref" -format '%wx%h' info:)" ]] || fail "$name: $line (wanted WTSAT_ARGB at the probe's size)"
  [[ "$(alpha_at "$out" 0 0)" == "$4" ]] || fail "$name: corner alpha $(alpha_at "$out" 0 0), wanted $4"
  $magick "$out" -background black -flatten "$work/$name.a.png"
  $magick "$ref" -background black -flatten "$work/$name.b.png"
  rmse="$(compare-im6.q16 -metric RMSE "$work/$name.a.png" "$work/$name.b.png" null: 2>&1 | sed -E 's/.*\((.*)\).*/\1/')" || true
  python3 -c "import sys; sys.exit(0 if float('$rmse') < 0.02 else 1)" 2>/dev/null || fail "$name: RMSE $rmse against the probe"
  echo "$name: $line, RMSE $rmse"
}

# A model: WTSAT_ARGB, drawn (opaque pixels), transparent corners.
model_case() {  # NAME FILE SIZE
  local name="$1" file="$2" size="$3" out="$work/$1.png" line drawn
  line="$(wine "$host" thumb "$(w "$file")" "$size" "$(w "$out")" | tr -d '\r')" || { fail "$name: $line"; return; }
  [[ "$line" == "alpha 2 ${size}x${size}" ]] || fail "$name: $line (wanted WTSAT_ARGB at ${size}x${size})"
  for xy in "0 0" "$((size - 1)) 0" "0 $((size - 1))" "$((size - 1)) $((size - 1))"; do
    [[ "$(alpha_at "$out" $xy)" == 0 ]] || fail "$name: corner $xy is not transparent"
  done
  drawn="$($magick "$out" -alpha extract -threshold 50% -format '%[fx:mean]' info:)"
  python3 -c "import sys; sys.exit(0 if float('$drawn') > 0.02 else 1)" || fail "$name: blank ($drawn of the tile drawn)"
  echo "$name: $line, $drawn of the tile drawn"
}

picture_case quadrants "$quadrants" 48
picture_case quadrants_item "$quadrants" 48 --item
picture_case openexr "$exr" 256
# Maps whose tilesets are files of their own (desert.tsx), one that leaves
# its corners clear.
map_case tiled_desert "$tiled/desert.tmx" 256 255
map_case tiled_hexagonal "$tiled/hexagonal-mini.tmx" 256 0
map_case tiled_perspective "$tiled/perspective_walls.tmx" 128 0
model_case draco_glb "$glb" 256
model_case assimp_stl "$stl" 128

# Two files in one process, as Explorer asks for a folder's: a line and a
# picture each, the one a process of its own makes of that file.
model_case assimp_stl_256 "$stl" 256
mkdir -p "$work/folder"
line="$(wine "$host" thumbs 256 "$(w "$work/folder")" "$(w "$glb")" "$(w "$stl")" | tr -d '\r')" || fail "thumbs: $line"
grep -Eq '^1 .*Box_Draco\.glb: alpha 2 256x256, [0-9]+ ms$' <<<"$line" || fail "thumbs: the first file's line in: $line"
grep -Eq '^2 .*Spider_binary\.stl: alpha 2 256x256, [0-9]+ ms$' <<<"$line" || fail "thumbs: the second file's line in: $line"
grep -Eq '^total [0-9]+ ms$' <<<"$line" || fail "thumbs: no total in: $line"
for pair in "1 draco_glb" "2 assimp_stl_256"; do
  read -r n alone <<<"$pair"
  rmse="$(compare-im6.q16 -metric RMSE "$work/folder/$n.png" "$work/$alone.png" null: 2>&1 | sed -E 's/.*\((.*)\).*/\1/')" || true
  python3 -c "import sys; sys.exit(0 if float('$rmse') < 0.01 else 1)" 2>/dev/null ||
    fail "thumbs: picture $n is not the one of $alone (RMSE $rmse)"
done
echo "thumbs: $(tail -1 <<<"$line")"

# A model its decoder refuses: the placeholder mark (the blue disc).
printf 'glTF\002\000\000\000\100\000\000\000damaged past reading' > "$work/damaged.glb"
line="$(wine "$host" thumb "$(w "$work/damaged.glb")" 256 "$(w "$work/damaged.png")" | tr -d '\r')" || fail "placeholder: $line"
[[ "$line" == "alpha 2 256x256" ]] || fail "placeholder: $line"
centre="$($magick "$work/damaged.png" -format '%[fx:int(255*p{40,128}.r)] %[fx:int(255*p{40,128}.g)] %[fx:int(255*p{40,128}.b)] %[fx:int(255*p{40,128}.a)]' info:)"
[[ "$centre" == "0 11"[3-5]" 17"[7-9]" 255" ]] || fail "placeholder: the disc is $centre"
[[ "$(alpha_at "$work/damaged.png" 0 0)" == 0 ]] || fail "placeholder: corner"
echo "placeholder: $line, disc $centre"

# Bytes nobody can show, with no handler before ours: E_FAIL.
head -c 4096 /dev/urandom > "$work/noise.glb"  # no format starts this way by chance
line="$(wine "$host" thumb "$(w "$work/noise.glb")" 96 "$(w "$work/noise.png")" | tr -d '\r')" && fail "noise gave a picture"
[[ "$line" == "hr 0x80004005" ]] || fail "noise: $line (the .glb's old handler is not a class here)"
: > "$work/empty.exr"
line="$(wine "$host" thumb "$(w "$work/empty.exr")" 96 "$(w "$work/empty.png")" | tr -d '\r')" && fail "an empty file gave a picture"
[[ "$line" == "hr 0x80004005" ]] || fail "empty: $line"

# The tile through GetThumbnail.
shell_tile() {
  local line
  line="$(TW_HOST_PROFILE="$(w "$3")" wine "$host" thumb "$(w "$2")" 256 "$(w "$work/$1.png")" | tr -d '\r')" ||
    fail "$1: $line"
}
source "$repo/testing/settings_tiles.sh"
settings_tiles "$repo" "$work" shell_tile 'shell: stamped the size on a 256 px tile (guessed)' "$glb"

wine "$host" unregister "$(w "$dll")" | grep -q "hr 0x00000000" || fail "unregistration"
after="$(exported "$classes\\.glb")"
[[ "$after" == "$before" ]] || { fail "the .glb key after unregistration"; diff <(echo "$before") <(echo "$after") || true; }
for key in "CLSID\\$own" 'CLSID\{68B8C0AA-2796-4C1C-A4A4-4AD86249A40A}' .exr .stl .goo; do
  wine reg query "$classes\\$key" >/dev/null 2>&1 && fail "$key is left"
done
[[ -z "$(query 'HKCU\Software\Microsoft\Windows\CurrentVersion\PreviewHandlers' '{68B8C0AA-2796-4C1C-A4A4-4AD86249A40A}')" ]] ||
  fail "the PreviewHandlers entry is left"
own_processes_end 30 || failed=1
exit "$failed"
