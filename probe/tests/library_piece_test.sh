#!/usr/bin/env bash
# `tarnwick_probe --character` on a piece of the online library, under wine
# against the local HTTPS test server (run_with_https_server.py starts it and
# names it in TW_TEST_HTTPS_HOST and TW_TEST_HTTPS_DIR): the probe reads the
# piece as it reads the model's own file, keeps it in the user's library
# folder byte for byte, and a second run fetches only the catalogue.
#
#   library_piece_test.sh PROBE MODEL
# A MODEL that begins with "@" names a sample under the sample cache. Exits
# 77 (skipped) when the sample is not at hand.
set -euo pipefail
probe="$1" model="$2"
tools="$(cd "$(dirname "$0")/../../tools" && pwd)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/src"
if [[ "$model" == @* ]]; then
  model="$cache/${model#@}"
  [[ -f "$model" ]] || bash "$tools/fetch-model-samples.sh" >/dev/null 2>&1 || true
fi
[[ -f "$model" ]] || { echo "sample not at hand: $model"; exit 77; }
: "${TW_TEST_HTTPS_DIR:?run by run_with_https_server.py}" "${TW_TEST_HTTPS_HOST:?}"
fail() { echo "FAIL: $*"; exit 1; }
work="$(mktemp -d "${TMPDIR:-/tmp}/library-piece.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/Roaming" "$work/Local" "$work/LocalLow"

digest="$(sha256sum "$model" | cut -d' ' -f1)"
cp "$model" "$TW_TEST_HTTPS_DIR/piece.glb"
cat > "$TW_TEST_HTTPS_DIR/replies.json" <<JSON
{"/api/library/catalogue": [{"status": 200, "body": "{\"collections\":[{\"collection\":\"Owner/People\",\"pieces\":[{\"name\":\"Man\",\"sha256\":\"${digest^^}\"}]}]}"}],
 "/library/file/$digest": [{"status": 200, "body_file": "piece.glb"}]}
JSON
# Wine gives the first process its prefix's APPDATA whatever the caller
# sets, so the probe runs under cmd with the temporary profile set there.
wprobe="$(winepath -w "$probe")"
profile="set APPDATA=$(winepath -w "$work/Roaming")&& set LOCALAPPDATA=$(winepath -w "$work/Local")&& "
probe_run() {
  TARNWICK_LIBRARY_SERVER="$TW_TEST_HTTPS_HOST" wine cmd /c "$profile$wprobe --character $1" | tr -d '\r'
}
run() { probe_run "$1" 2>"$work/err.txt" | tail -n +2; }
requests() { ls "$TW_TEST_HTTPS_DIR" | grep -c '^request-.*\.json$' || true; }

cp "$model" "$work/model.glb"
direct="$(run "$(winepath -w "$work/model.glb")")"
[[ "$direct" == *bones* ]] || fail "the model itself was not read: $direct"
before="$(requests)"
piece="$(run library:owner/people/MAN)" || { cat "$work/err.txt"; fail "the probe failed on the piece"; }
[[ "$piece" == "$direct" ]] || { cat "$work/err.txt"; fail "the piece reads as '$piece', the file as '$direct'"; }
kept="$work/Roaming/Tarnwick/library/$digest.glb"
cmp -s "$kept" "$model" || fail "the kept piece is not the model's bytes"
[[ "$(( $(requests) - before ))" == 2 ]] || fail "the first run made $(( $(requests) - before )) requests, not 2"

before="$(requests)"
again="$(run library:Owner/People/Man)" || fail "the second run failed"
[[ "$again" == "$direct" ]] || fail "the second run reads as '$again'"
[[ "$(( $(requests) - before ))" == 1 ]] || fail "the second run made $(( $(requests) - before )) requests, not the catalogue alone"

missing="$(probe_run library:owner/people/nobody 2>&1 || true)"
[[ "$missing" == *"the library has no piece owner/people/nobody"* ]] || fail "no reason for a missing piece: $missing"
echo "the piece read as the file: $piece"
