#!/usr/bin/env bash
# The preview handler inside a host process, under wine: the order of the
# host's calls (shell_host preview-calls, with the refusal lines of a
# destroyed parent in the log, and destroyed parents rescued through the
# site, logged until the handler first refused one), a stream-only preview staged into a spill
# file that is gone after Unload, a second file shown in the same handler
# after Unload (the display photographed before and after), and the
# measurement card in the dark and the light theme, and the PreviewAbort
# switch ending the process with a crash record that names the preview.
#
#   shell_preview_test.sh HOST PICTURE MODEL
set -euo pipefail
host="$1" picture="$2" model="$3"
# The viewer in the handler starts programs of its own (the export agent's
# "tarnwick_view --agent-if-wanted"): they carry the test's mark, and the
# test ends with them.
source "$(dirname "$0")/../../testing/own_processes.sh"
own_processes_mark
work="$(mktemp -d "${TMPDIR:-/tmp}/shell-preview.XXXXXX")"
trap 'own_processes_end 0 >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }
export WINEDEBUG=-all
magick=convert-im6.q16
exec 3>&1  # the test's own output, for what a step prints while its output is captured

# Runs the host with a time limit, so that a run that never ends fails this
# test by name, with the wine processes still alive, instead of running the
# whole test into its limit.
host_run() {  # host_run SECONDS ARGS...
  local limit="$1" rc=0
  shift
  # Descriptor 3 is the test's output: the programs never get it.
  timeout -k 5 "$limit" wine "$host" "$@" 3>&- || rc=$?
  if ((rc == 124 || rc == 137)); then
    echo "FAILED: shell_host $1 ran past ${limit} s; wine processes still alive:" >&3
    ps -eo pid,ppid,stat,etime,wchan:24,args | grep -i '[.]exe' >&3 || true
  fi
  return $rc
}
cp "$picture" "$work/first.png"
cp "$model" "$work/second.${model##*.}"

log() {  # the library's log (under LocalLow, where the preview set-up puts it)
  local low
  timeout -k 5 30 wine cmd /c 'echo %USERPROFILE%' 3>&- >"$work/profile.out" 2>/dev/null || true
  low="$(tr -d '\r' <"$work/profile.out")"
  tr -d '\r' <"$(winepath -u "$low")/AppData/LocalLow/Tarnwick/logs/tarnwick.log" 2>/dev/null || true
}

# Each run's output goes to a file rather than a pipe: a process the run
# leaves behind cannot then hold this script at a read.
logged_before="$(log | wc -l)"
host_run 40 preview-calls "$(winepath -w "$work/first.png")" >"$work/calls.out" 2>&1 || fail "preview-calls failed"
out="$(tr -d '\r' <"$work/calls.out")"
echo "$out"
grep -q '^FAILED' <<<"$out" && fail "a call was answered wrongly"
text="$(log | tail -n +"$((logged_before + 1))")"
# The rescues' lines: the frame-only site's first rescue is logged, its
# second (after a refusal) is not; the top-level browser's window is found
# alive; a site of dead windows logs each service it was refused.
[[ "$(grep -c 'preview: rescue: the site answers no IServiceProvider' <<<"$text")" == 1 ]] ||
  fail "a rescue after the handler's first refusal was logged, or the first was not"
grep -q "preview: rescue: top-level browser IOleWindow::GetWindow hr 0x00000000 -> .* alive true; we are pid" <<<"$text" ||
  fail "no line for the top-level browser's live window"
grep -q "preview: rescue: top-level browser IOleWindow::GetWindow hr 0x00000000 -> .* alive false; we are pid" <<<"$text" ||
  fail "no line for a dead window of the top-level browser"
grep -q "preview: rescue: QueryService(shell browser) for IShellBrowser: hr 0x80004002" <<<"$text" ||
  fail "no line for a refused service"
grep -q "preview: the parent .* is not a window, so nothing can be parented to it and no rescue route answers a live one; refusing (hr 0x80004005)" <<<"$text" ||
  fail "no refusing line for the destroyed parent"
grep -q "preview: the same destroyed parent .* again (2 refusals in this handler)" <<<"$text" ||
  fail "no second refusal line"

# A stream-only preview: staged into one spill file, which Unload deletes.
rc=0
host_run 40 preview "$(winepath -w "$work/first.png")" --seconds 1 --stream >"$work/stream.out" 2>&1 || rc=$?
out="$(tr -d '\r' <"$work/stream.out")"
((rc == 0)) || fail "the stream preview failed: $out"
grep -qx 'spill files 1' <<<"$(sed -n '/^shown/,/^unloaded/p' <<<"$out")" || fail "the stream was not staged: $out"
[[ "$(tail -1 <<<"$out")" == 'spill files 0' ]] || fail "the spill file outlived Unload: $out"
log | grep -q "preview: viewer pane .* showing .*\\\\Tarnwick\\\\preview\\\\[0-9]*-[0-9]*-[0-9a-f]*-first.png" ||
  fail "the pane was not given the spill file"

# Two files in one handler, the second after Unload: the display before and after.
size=320 at_x=$((1280 - 320)) at_y=0
host_run 80 preview "$(winepath -w "$work/first.png")" --size "${size}x${size}" --at "$at_x,$at_y" --seconds 6 \
  --then "$(winepath -w "$work/second.${model##*.}")" 10 >"$work/two.out" 2>&1 &
pid=$!
shot() {
  import -display "$DISPLAY" -window root -crop "${size}x${size}+${at_x}+${at_y}" +repage "$1" 2>/dev/null
}
for i in $(seq 1 60); do grep -q '^shown' "$work/two.out" 2>/dev/null && break; sleep 0.5; done
sleep 3
shot "$work/first-shot.png" || true
for i in $(seq 1 60); do [[ "$(grep -c '^shown' "$work/two.out" 2>/dev/null)" == 2 ]] && break; sleep 0.5; done
# The model's first frame comes from the render helper, which a loaded
# machine can take several seconds to start and draw: photograph the pane
# until it shows more than a blank, for as long as the handler shows it.
sleep 2
for i in $(seq 1 16); do
  shot "$work/second-shot.png" || true
  [[ -f "$work/second-shot.png" ]] && (($($magick "$work/second-shot.png" -format '%k' info:) > 3)) && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.5
done
wait "$pid" || fail "the two-file preview failed: $(cat "$work/two.out")"
[[ -n "${TW_KEEP_SHOTS:-}" ]] && cp "$work"/*-shot.png "$TW_KEEP_SHOTS/" || true
if [[ -f "$work/first-shot.png" && -f "$work/second-shot.png" ]]; then
  colours1="$($magick "$work/first-shot.png" -format '%k' info:)"
  colours2="$($magick "$work/second-shot.png" -format '%k' info:)"
  echo "first pane: $colours1 colours, second pane: $colours2 colours"
  ((colours1 > 3)) || fail "the first file's pane is blank"
  ((colours2 > 3)) || fail "the second file's pane is blank"
  cmp -s <($magick "$work/first-shot.png" rgb:-) <($magick "$work/second-shot.png" rgb:-) &&
    fail "the second file shows the same pane as the first"
else
  fail "the display could not be photographed"
fi

# The measurement card (PreviewProbe at 1) in the dark and the light theme:
# its ground colour, and lines drawn on it.
theme_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize'
while IFS='|' read -r theme ground; do
  if [[ $theme == missing ]]; then
    wine reg delete "$theme_key" /v AppsUseLightTheme /f >/dev/null 2>&1 || true
  else
    wine reg add "$theme_key" /v AppsUseLightTheme /t REG_DWORD /d "$theme" /f >/dev/null 2>&1
  fi
  host_run 40 preview "$(winepath -w "$work/first.png")" --size "${size}x${size}" --at "$at_x,$at_y" --seconds 8 \
    --card >"$work/card-$theme.out" 2>&1 &
  pid=$!
  for i in $(seq 1 60); do grep -q '^shown' "$work/card-$theme.out" 2>/dev/null && break; sleep 0.5; done
  # The display is shared: a shot that another window covered is taken again
  # (at the start of a full run many tests' windows come and go for a while).
  for attempt in $(seq 1 12); do
    sleep 1
    shot "$work/card-$theme.png" || continue
    corner="$($magick "$work/card-$theme.png" -format '%[fx:int(255*p{2,2}.r)],%[fx:int(255*p{2,2}.g)],%[fx:int(255*p{2,2}.b)]' info: 2>/dev/null)"
    [[ "$corner" == "$ground" ]] && break
  done
  wait "$pid" || fail "the card preview failed: $(cat "$work/card-$theme.out")"
  [[ -n "${TW_KEEP_SHOTS:-}" ]] && cp "$work/card-$theme.png" "$TW_KEEP_SHOTS/" || true
  [[ "$corner" == "$ground" ]] || fail "card, theme $theme: the ground is $corner, not $ground"
  colours="$($magick "$work/card-$theme.png" -format '%k' info: 2>/dev/null || echo 0)"
  ((colours >= 2)) || fail "card, theme $theme: no lines drawn: $(cat "$work/card-$theme.out")"
done <<'THEMES'
missing|32,32,32
0|32,32,32
1|232,232,232
THEMES
wine reg delete "$theme_key" /v AppsUseLightTheme /f >/dev/null 2>&1 || true

# PreviewAbort at 1: the next DoPreview ends the process through abort(),
# once (the switch is gone afterwards), and the crash record names what was
# being previewed.
mkdir -p "$work/abort"
rc=0
host_run 40 preview "$(winepath -w "$work/first.png")" --abort "$(winepath -w "$work/abort")" \
  >"$work/abort.out" 2>&1 || rc=$?
[[ $rc == 3 ]] || fail "PreviewAbort: the process did not end through abort() (exit $rc): $(cat "$work/abort.out")"
grep -q 'switch left' "$work/abort.out" && fail "PreviewAbort: the switch is still set"
records=("$work/abort/Tarnwick/crash"/shell_*.txt)
if [[ ${#records[@]} == 1 && -f "${records[0]}" ]]; then
  record="$(tr -d '\r' <"${records[0]}")"
  while IFS= read -r line; do
    grep -Eqx -- "$line" <<<"$record" || fail "PreviewAbort: the record has no line like '$line'"
  done <<'LINES'
host: Explorer preview handler
preview known: yes
file: .*\\first\.png
extension: \.png
size: [1-9][0-9]* bytes
initialize: IInitializeWithFile
pane: no
fault: unknown
  #[0-9]{2} tarnwick_shell\.dll(![^ ]+)?\+0x[0-9a-f]+
LINES
else
  fail "PreviewAbort: expected one crash record, found: $(ls "$work/abort/Tarnwick/crash" 2>/dev/null | tr '\n' ' ')"
fi

own_processes_end 30 || failed=1
((failed == 0)) && echo "preview handler: all checks passed"
exit $failed
