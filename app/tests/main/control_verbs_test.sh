#!/usr/bin/env bash
# Verbs that take a whole batch, a camera's aim and an each loop over a
# skeleton, driven through `tarnwick_view --call` on serving viewers:
#  - on the Duck, a dry run of "template save" leaves the saved template of
#    that name and its file as they were, a dry run of "template drop" and of
#    "journal start" change nothing, and the real save still saves;
#  - on the Duck and on CesiumMan, "camera aim" turns a keyed camera: the
#    look through it and the aim "list cameras" gives follow the new target;
#  - on CesiumMan, whose bones have no names, "each b in bones" reaches every
#    bone: a bone added under each hangs under a bone of its own.
#
#   control_verbs_test.sh VIEW DUCK CESIUMMAN
# A file that begins with "@" names a sample under the sample cache. Exits
# 77 (skipped) when a sample is not at hand.
set -euo pipefail
view="$1" duck="$2" man="$3"
source "$(dirname "$0")/view_script_common.sh"
resolve_sample duck
resolve_sample man
make_work control-verbs
# Copies in the work folder: a viewer remembers a file's cameras.
cp "$duck" "$work/Duck.glb"
cp "$man" "$work/CesiumMan.glb"
mkdir -p "$work/templates"
export TARNWICK_TEMPLATE_DIR="$(winepath -w "$work/templates")"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

endpoint=""
serve() {  # serve NAME MODEL: a serving viewer of MODEL, waited for
  endpoint="control-verbs-$$-$1"
  wine "$view" --serve --hidden --size 320x240 --serve-name "$endpoint" "$(winepath -w "$2")" >/dev/null 2>&1 &
  view_pid=$!
  local i
  for i in $(seq 1 120); do
    if call status 2>/dev/null | grep -q "^objects [1-9]"; then return 0; fi
    sleep 0.5
  done
  fail "the viewer of $2 never showed it"
  return 1
}
# A call's answer; a refusal's exit code is read from its first line.
call() { { timeout 120 wine "$view" --serve-name "$endpoint" --call "$@" 2>/dev/null || true; } | tr -d '\r'; }
apply() { printf '%s' "$1" | call apply - "${@:2}"; }
# The first line of a job's outcome once it ended, for an answer that
# started one ("ok, ..., job N").
waited() {
  local job
  job="$(sed -n 's/.*, job \([0-9]*\).*/\1/p' <<< "$1" | head -n 1)"
  [[ -n "$job" ]] && call job wait "$job" 30000 | sed -n 2p
}
# The aim "list cameras" gives camera NAME, as three words.
aim_of() { call list cameras | sed -n "s/.*\"$1\" eye .* aim \([^ ]* [^ ]* [^ ]*\) lens.*/\1/p"; }
# How much two looks differ: ImageMagick's mean error, 0 for the same.
differs() { $magick "$1" "$2" -compose difference -composite -colorspace gray -format '%[fx:mean*1000]' info:; }
# A look through camera 0 into FILE; with TW_KEEP_SHOTS set, a copy there.
look() {
  call look --size 160x120 --camera 0 --png --samples 1 --out "$(winepath -w "$1")" >/dev/null
  [[ -n "${TW_KEEP_SHOTS:-}" && -f "$1" ]] && cp "$1" "$TW_KEEP_SHOTS/control-verbs-$(basename "$1")" || true
}

# A keyed camera aimed at the model, then at a point well beside it: the
# look through it turns, and "list cameras" aims where the line said.
check_aim() {  # check_aim LABEL
  local out before after
  out="$(apply 'camera add Hero eye 0 1 6 aim 0 0.5 0')"
  grep -q "^+ camera 0 Hero" <<< "$out" || { fail "$1: camera add answered: $out"; return; }
  look "$work/$1-before.png"
  out="$(apply 'camera aim Hero at 6 1 0')"
  [[ "$(head -n 1 <<< "$out")" == ok* ]] || fail "$1: camera aim answered: $out"
  [[ "$(aim_of Hero)" == "6 1 0" ]] || fail "$1: list cameras gives Hero the aim $(aim_of Hero), not 6 1 0"
  look "$work/$1-after.png"
  look "$work/$1-again.png"
  before="$(differs "$work/$1-before.png" "$work/$1-after.png")"
  after="$(differs "$work/$1-after.png" "$work/$1-again.png")"
  python3 -c "import sys; sys.exit(0 if float('$before') > 20 * float('$after') + 1 else 1)" ||
    fail "$1: the look through Hero did not turn with its aim (differences $before, then $after between two looks)"
}

# --- templates and the journal on the Duck ---------------------------------
serve duck "$work/Duck.glb"
saved='template save "Lift it" (h=1)
obj.#1.t = 0 $h 0
end
'
out="$(apply "$saved")"
[[ "$(waited "$out")" == *"template: saved Lift it to "* ]] || fail "the first save: $out"
file="$work/templates/Lift it.twtemplate"
[[ -f "$file" ]] || fail "no template file after the save"
kept="$(md5sum < "$file")"
shown="$(apply 'template show "Lift it"')"
scene="$(call get '*' | tail -n +2)"
printf 'obj.#1.t = 7 7 7\n' > "$work/lift.twds"
lift="$(winepath -w "$work/lift.twds")"

# Each dry run: its answer, then nothing changed.
while IFS='|' read -r batch want; do
  batch="$(printf '%b' "$batch")"
  batch="${batch//\$lift/$lift}"
  out="$(apply "$batch" --dry-run)"
  want="$(printf '%b' "$want")"
  [[ "$out" == *"$want"* ]] || fail "dry run of $(head -n 1 <<< "$batch"): $out"
done <<'ROWS'
template save "Lift it" (h=2)\nobj.#1.t = 9 $h 9\nend\n|would apply 3 lines\nwould replace the template Lift it
template save "Other" (h=2)\nobj.#1.t = 9 $h 9\nend\n|would apply 3 lines\nwould save the template Other
template drop "Lift it"\n|would apply 1 lines\nwould drop the template Lift it
journal start dry\n|would apply 1 lines\nwould start the journal dry.twds
script run "$lift"\n|would apply 1 lines\nwould run the script lift.twds
destination "$lift"\n|would apply 1 lines\nwould read the shot templates of
each b in objects:\n  obj.$b.t = 7 7 7\n|checked 1 steps; nothing was applied
template save "Lift it" (h=2)\ntemplate list\nend\n|a template does not save templates
ROWS
[[ "$(md5sum < "$file")" == "$kept" ]] || fail "a dry run changed the template file"
[[ "$(apply 'template show "Lift it"')" == "$shown" ]] || fail "a dry run changed the kept template"
[[ ! -e "$work/templates/Other.twtemplate" ]] || fail "a dry run saved a new template"
[[ "$(call get '*' | tail -n +2)" == "$scene" ]] || fail "a dry run changed the scene"
out="$(apply 'journal stop')"
[[ "$out" == *"no journal is running"* ]] || fail "a dry run started a journal: $out"

# The real save replaces it.
out="$(apply 'template save "Lift it" (h=2)
obj.#1.t = 9 $h 9
end
')"
[[ "$(waited "$out")" == *"template: saved Lift it to "* ]] || fail "the second save: $out"
[[ "$(md5sum < "$file")" != "$kept" ]] || fail "the real save left the template file as it was"
shown="$(apply 'template show "Lift it"')"
[[ "$shown" == *'param = h 2'*'9 $h 9'* ]] || fail "the real save did not keep the new lines: $shown"

check_aim duck
stop_view

# --- CesiumMan: the camera's aim, and a loop over nameless bones ----------
serve man "$work/CesiumMan.glb"
check_aim man
bones="$(call list bones | tail -n +2 | grep -c ' parent ' || true)"
[[ "$bones" -gt 1 ]] || fail "CesiumMan lists $bones bones"
out="$(apply 'each b in bones:
  bone add $b
')"
[[ "$(head -n 1 <<< "$out")" == ok* ]] || fail "the each loop answered: $out"
# The added bones are the last; each hangs under another of the first.
parents="$(call list bones | tail -n +2 | tail -n "$bones" | sed -n 's/.* parent \([0-9]*\) at .*/\1/p' | sort -u | wc -l)"
[[ "$parents" == "$bones" ]] || fail "the loop's $bones new bones hang under $parents bones: $(call list bones | tail -n "$bones")"
stop_view

((failed)) || echo "dry runs changed nothing, the camera turned with its aim, the loop reached $bones bones"
exit $failed
