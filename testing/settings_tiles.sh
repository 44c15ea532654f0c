# Sourced by the hosts' thumbnail tests (the plug-in's and Explorer's): the
# user's settings reach a model's tile. Seven 256 px tiles of a printable
# 120 x 80 x 45 box, a 12 x 8 x 4.5 box no unit fits and a glTF model, with
# "Stamp size in mm" on or off and antialiasing off or at its highest rung:
# the stamp only on the first box, a pill centred at its foot and a log
# line; antialiasing reaching the render request.
#
#   settings_tiles REPO WORK MAKE_TILE STAMP_LINE GLB
# MAKE_TILE NAME FILE PROFILE is the caller's: the tile into WORK/NAME.png
# with APPDATA at PROFILE\Roaming and LOCALAPPDATA at PROFILE\Local (the
# TW_HOST_PROFILE of its host). STAMP_LINE is the log line the stamped tile
# writes. Failures go to the caller's `fail`.
settings_tiles() {
  local repo="$1" work="$2" make_tile="$3" stamp_line="$4" glb="$5" c name file stamp aa profile
  local box="$repo/testdata/meshes/box_120x80x45.stl" small="$repo/testdata/meshes/box_12x8x4.stl"
  for c in "box_off|$box|0|0" "box_on|$box|1|0" "small_on|$small|1|0" "small_off|$small|0|0" "glb_on|$glb|1|0" \
           "glb_off|$glb|0|0" "box_aa3|$box|0|3"; do
    IFS='|' read -r name file stamp aa <<<"$c"
    profile="$work/profile-$name"
    mkdir -p "$profile/Roaming/Tarnwick" "$profile/Local"
    printf 'version = 1\nthumbnail_stamp_mm = %s\nantialiasing = %s\n' "$stamp" "$aa" >"$profile/Roaming/Tarnwick/viewer.ini"
    "$make_tile" "$name" "$file" "$profile"
  done
  changed() { python3 "$repo/testing/pixel_change_box.py" "$work/$1.png" "$work/$2.png"; }
  # logged NAME TEXT: the lines of NAME's log that hold TEXT.
  logged() { tr -d '\r' <"$work/profile-$1/Local/Tarnwick/logs/tarnwick.log" 2>/dev/null | grep -F "$2" || true; }
  local x0 y0 x1 y1 alpha
  read -r x0 y0 x1 y1 <<<"$(changed box_on box_off)"
  echo "box: the stamp changed $x0,$y0 to $x1,$y1"
  if [[ "$x0" == same || -z "$y1" ]]; then
    fail "the box's tile has no size stamp"
  elif ((y0 < 192 || x0 < 16 || x1 > 239 || (x0 + x1) / 2 < 120 || (x0 + x1) / 2 > 136)); then
    fail "the stamp is not at the foot of the tile"
  else
    # The letters alone would be light on a light ground.
    alpha="$(convert-im6.q16 "$work/box_on.png" -format "%[fx:int(255*p{$((x0 + 4)),$(((y0 + y1) / 2))}.a)]" info:)"
    ((alpha >= 150)) || fail "the stamp's pill does not cover the transparent ground (alpha $alpha)"
  fi
  grep -qF "$stamp_line" <<<"$(logged box_on stamped)" || fail "no stamp line for the box"
  # No unit fits 12 x 8 x 4.5; a glTF model is not a printable mesh.
  [[ "$(changed small_on small_off)" == same ]] || fail "a model no unit fits was stamped"
  [[ "$(changed glb_on glb_off)" == same ]] || fail "a glTF model was stamped"
  [[ -z "$(logged small_on stamped)$(logged glb_on stamped)$(logged box_off stamped)" ]] ||
    fail "a stamp line for a tile without a stamp"
  # Antialiasing off (the unstamped box) and at its highest rung ask for
  # different renders: the pictures differ, or (a device without
  # multisampling, as lavapipe before Mesa 23) the log says the rung could
  # not be given: the helper's own line, or the line that says once that
  # this device draws one sample and each frame has fewer multisamples than
  # asked; off asks for none.
  local differs rung='without the multisample rung that was asked for' fewer='fewer multisamples than asked'
  differs="$(changed box_off box_aa3)"
  echo "antialiasing 0 against 3: $differs; $(logged box_aa3 "$rung" | wc -l) rung line(s) and" \
    "$(logged box_aa3 "$fewer" | wc -l) one-sample line(s) at 3"
  [[ "$differs" != same || -n "$(logged box_aa3 "$rung")$(logged box_aa3 "$fewer")" ]] ||
    fail "the antialiasing setting did not reach the render"
  [[ -z "$(logged box_off "$rung")" ]] || fail "antialiasing off asked for multisamples"
  [[ -n "${TW_KEEP_SHOTS:-}" ]] && cp "$work"/*.png "$TW_KEEP_SHOTS/" || true
}
