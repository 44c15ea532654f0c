#!/usr/bin/env bash
# The programs' short runs end, every time, on a loaded machine: the viewer's
# --agent-if-wanted and --help, the probe's thumbnail of a small picture and
# panel_shot's sun card of a small environment map, a few hundred runs in all, several at once. A
# process whose exit can be cut off in the middle of one of its threads'
# waits hangs in the exit now and then instead (under wine it spins on the
# wait queue's lock for ever); one run that does not end within the limit
# fails the test, named, and is ended here with everything it started.
#
#   short_runs_end_test.sh VIEW PROBE PANEL_SHOT PICTURE MAP.hdr
# TW_SHORT_RUNS (default 320) is the number of runs, TW_SHORT_RUN_LIMIT
# (default 15) the seconds one may take, TW_SHORT_RUN_PARALLEL (default 8)
# how many run at once.
set -euo pipefail
view="$1" probe="$2" shot="$3" picture="$4" map="$5"
runs="${TW_SHORT_RUNS:-320}" limit="${TW_SHORT_RUN_LIMIT:-15}" parallel="${TW_SHORT_RUN_PARALLEL:-8}"
source "$(dirname "$0")/own_processes.sh"
own_processes_mark
export WINEDEBUG=-all
work="$(mktemp -d "${TMPDIR:-/tmp}/short-runs.XXXXXX")"
trap 'own_processes_end 0 >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
cp "$picture" "$work/small.png"
cp "$map" "$work/small.hdr"
picture_w="$(winepath -w "$work/small.png")" map_w="$(winepath -w "$work/small.hdr")"

kinds=(agent help thumbnail values)
# True while PID is a live child of this shell: once the shell has reaped
# it, the number may already be another process's.
still_ours() {  # still_ours PID
  local stat
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
  read -r -a stat <<<"${stat##*) }"
  [[ "${stat[0]}" != Z && "${stat[1]}" == "$BASHPID" ]]
}
# One run of KIND as run INDEX: its command, and what a run that ended
# well leaves.
run_one() {  # run_one INDEX KIND
  local index="$1" kind="$2" out="$work/$1.out" pid rc=0 ticks=0
  local -a command
  case "$kind" in
    agent) command=("$view" --agent-if-wanted) ;;
    help) command=("$view" --help) ;;
    thumbnail) command=("$probe" "$picture_w" "$(winepath -w "$work/$index.png")" --size 64) ;;
    values) command=("$shot" --image "$map_w" --image-card image_sun --values) ;;
  esac
  wine "${command[@]}" </dev/null >"$out" 2>&1 &
  pid=$!
  while still_ours "$pid"; do
    if ((ticks >= limit * 10)); then
      {
        echo "FAILED: run $index ($kind): $(basename "${command[0]}") ${command[*]:1} did not end within ${limit} s;" \
          "ended it (pid $pid, $(ls "/proc/$pid/task" 2>/dev/null | wc -l) thread(s)," \
          "$(ps -o pcpu= -p "$pid" 2>/dev/null | tr -d ' ')% CPU); its output:"
        head -c 2000 "$out"
      } >"$work/$index.failed"
      kill -9 "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      return 0
    fi
    sleep 0.1
    ticks=$((ticks + 1))
  done
  wait "$pid" || rc=$?
  local text
  text="$(tr -d '\r' <"$out")"
  case "$kind" in
    agent) ((rc == 0)) ;;
    help) ((rc == 0)) && [[ "$(head -1 <<<"$text")" == "Tarnwick viewer"* ]] ;;
    thumbnail) ((rc == 0)) && [[ -s "$work/$index.png" ]] ;;
    values) ((rc == 0)) && grep -q "^row " <<<"$text" ;;
  esac || {
    echo "FAILED: run $index ($kind): ${command[*]} exited $rc; its output:"
    head -c 2000 "$out"
  } >"$work/$index.failed"
  rm -f "$work/$index.png"
}

start=$SECONDS
for ((first = 0; first < runs; first += parallel)); do
  for ((index = first; index < first + parallel && index < runs; index++)); do
    run_one "$index" "${kinds[index % ${#kinds[@]}]}" &
  done
  wait
done
failed=0
for file in "$work"/*.failed; do
  [[ -f "$file" ]] || continue
  cat "$file"
  echo
  failed=1
done
own_processes_end 10 || failed=1
echo "$runs runs, $parallel at once, in $((SECONDS - start)) s; $(ls "$work"/*.failed 2>/dev/null | wc -l) failed"
exit $failed
