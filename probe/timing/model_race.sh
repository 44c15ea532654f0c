#!/usr/bin/env bash
# The model thumbnail race: the probe (`tarnwick_probe MODEL OUT.png --size
# 256` under wine) against f3d (`f3d --output OUT.png --resolution 256,256
# MODEL`, on the same Mesa CPU rasteriser and X display) on the same files in
# one run, cold and warm, with the ratio per file; then the frame benchmark's
# light and camera rows and the codec benchmark.
#
#   probe/timing/model_race.sh [WORK_FOLDER] (default /tmp/tarnwick-race)
#
# Cold: MESA_SHADER_CACHE_DISABLE=true for both and an empty pipeline cache
# file for the probe. Warm: Mesa's shader cache on and the probe's pipeline
# cache file kept, each filled by one untimed run first. Each time is the
# median wall time of TW_RACE_RUNS runs (default 3). The files: the floor
# row (a two-triangle STL: the probe's floor, its start and its render
# helper's under wine, which every row pays), a 1,368-triangle FBX
# (assimp's spider), 10,000 / 100,000 / 1,000,000-triangle STL
# grids made here, draco's CesiumMan and DragonAttenuation GLB, and a GLB of
# 1,024 nodes of 1,024 triangles each. Then the imports alone against the
# native import and assimp's. TW_RACE_BENCH=0 skips the benchmarks,
# TW_RACE_IMPORTS=0 the imports. Needs the benchmark build (./dev bench) for
# the native import.
#
# TW_RACE_PROGRAMS=DIR times the programs its programs.tsv lists instead of
# the Windows build's; TW_RACE_BEFORE=DIR adds a column of a second build
# (an earlier one, kept with its programs.tsv), timed in the same runs. The
# helper's prefiltered environments are made once, by an untimed run before
# the table, as a first thumbnail makes them on an installed system.
# TW_RACE_FILES=NAME,NAME races only the named rows (floor, fbx_1368,
# stl_10k, ...). Each row after the floor's ends with its warm time beyond
# the floor (less the floor row's warm time) against f3d's warm time, and
# the earlier build's beside it.
# Then the pane's orbit drag (TW_RACE_DRAG=0 skips it).
#
# The folder (TW_RACE_FOLDER=0 skips it, TW_RACE_FOLDER_ONLY=1 runs it
# alone): 20 models, the race's files and 13 of draco's samples, through
# the shell extension as Explorer makes a folder's thumbnails (`shell_host
# thumbs 256 FOLDER FILE...`: one process, a provider a file, the render
# helper started by the first and kept warm between them for the render
# service's idle period) against f3d making the 20 one by one, each run's
# totals, their ratio (the goal: at most 0.7), the first thumbnail and the
# mean of the other 19. In a private wine prefix and display, where the
# shell library is registered for the row (other runs' shell tests use the
# shared prefix), f3d on the same display; warm (the caches filled by one
# untimed folder each), every render given 60 s so that no model takes the
# placeholder on the thumbnail's budget.
#
# The occlusion's cost (last; TW_RACE_AO=0 skips it, TW_RACE_AO_ONLY=1 runs
# it alone): draco's milk truck at 512 x 512 and 1920 x 1080, f3d's time
# per frame without and with --ssao (TW_RACE_MOVES orbit moves replayed
# through its interaction log, default 100, less the same run without
# moves, on a private Xvfb display large enough for its window) beside the
# frame benchmark's plain and occluded frames of the truck and the grid
# (BM_FrameEffect effects 0 and 1, medians of TW_RACE_RUNS repetitions),
# each with the occlusion's ratio to the plain frame.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
work="${1:-/tmp/tarnwick-race}"
runs="${TW_RACE_RUNS:-3}"
mkdir -p "$work"
command -v f3d >/dev/null || { echo "model_race: f3d is not installed (apt-get install f3d)" >&2; exit 1; }
build="${TW_RACE_BUILD:-1}"

windows_path() { local p="${1//\//\\}"; echo "Z:$p"; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
ratio() { [[ "$1" == fail || "$2" == fail ]] && echo "-" || awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# f3d's interaction log: the left button pressed, MOVES one-pixel moves
# (each orbits the camera and draws a frame), released, then Escape, which
# ends f3d once the log is played.
write_orbit_log() {
  local moves="$1" out="$2" i
  {
    printf '# StreamVersion 1.1\nEnterEvent 200 200 0 0 0 0\nLeftButtonPressEvent 200 200 0 0 0 0\n'
    for ((i = 0; i < moves; i++)); do printf 'MouseMoveEvent %d 200 0 0 0 0\n' $((200 + i)); done
    printf 'LeftButtonReleaseEvent %d 200 0 0 0 0\n' $((200 + moves))
    printf 'KeyPressEvent 200 200 0 27 1 Escape\nCharEvent 200 200 0 27 1 Escape\nKeyReleaseEvent 200 200 0 27 1 Escape\n'
  } >"$out"
}

# f3d_frame_ms DISPLAY RESOLUTION FILE [--ssao]: the median over the runs
# of (time with the moves - time without) / moves, in ms.
f3d_frame_ms() {
  local display="$1" res="$2" file="$3" i t0 t1 t2 per=()
  local flags=("${@:4}")
  local moves="${TW_RACE_MOVES:-100}"
  write_orbit_log 0 "$work/orbit-0.log"
  write_orbit_log "$moves" "$work/orbit-moves.log"
  for ((i = 0; i < runs; i++)); do
    t0="$(now_ms)"
    DISPLAY="$display" f3d "${flags[@]}" --resolution "$res" --interaction-test-play="$work/orbit-0.log" "$file" \
      >/dev/null 2>&1 || true
    t1="$(now_ms)"
    DISPLAY="$display" f3d "${flags[@]}" --resolution "$res" --interaction-test-play="$work/orbit-moves.log" "$file" \
      >/dev/null 2>&1 || true
    t2="$(now_ms)"
    per+=("$(awk -v a=$((t2 - t1)) -v b=$((t1 - t0)) -v n="$moves" 'BEGIN { printf "%.1f", (a - b) / n }')")
  done
  printf '%s\n' "${per[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

occlusion_race() {
  local truck="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/src/samples-draco-testdata/CesiumMilkTruck/glTF/CesiumMilkTruck.gltf"
  [[ -f "$truck" ]] || bash "$root/tools/fetch-model-samples.sh" >/dev/null 2>&1 || true
  [[ -f "$truck" ]] || { echo "model_race: draco's milk truck is missing ($truck)" >&2; return 1; }
  local bench="$root/build/bench/bench/frame_bench"
  [[ "$build" == 0 ]] || "$root/dev" bench frame_bench --benchmark_filter=NONE >/dev/null 2>&1 || true
  [[ -x "$bench" ]] || { echo "model_race: no frame benchmark at $bench (./dev bench frame_bench)" >&2; return 1; }
  local fdfile="$work/xvfb-display" xvfb display i
  rm -f "$fdfile"
  Xvfb -displayfd 3 -screen 0 2048x1200x24 -nolisten tcp -noreset 3>"$fdfile" >/dev/null 2>&1 &
  xvfb=$!
  for ((i = 0; i < 50; i++)); do [[ -s "$fdfile" ]] && break; sleep 0.1; done
  display=":$(cat "$fdfile")"
  printf '\nocclusion: ms a frame, f3d (GL, Mesa CPU rasteriser) against the frame benchmark (Vulkan, lavapipe); ratio = with / without\n'
  printf '%-10s %-10s | %8s %8s %6s | %8s %8s %6s\n' model size f3d f3d-ssao ratio plain occluded ratio
  local res w h
  for res in 512,512 1920,1080; do
    w="${res%,*}" h="${res#*,}"
    local fp fa
    fp="$(f3d_frame_ms "$display" "$res" "$truck")"
    fa="$(f3d_frame_ms "$display" "$res" "$truck" --ssao)"
    # The benchmark's medians of the plain and occluded frames, both models.
    local rows
    rows="$("$bench" --benchmark_filter="BM_FrameEffect/model:./w:$w/h:$h/effect:[01]/" \
      --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true 2>/dev/null |
      awk '/_median/ { split($1, p, "/"); printf "%s %s %s\n", p[2], p[5], $2 }')"
    local model plain occluded
    for model in 1 0; do
      plain="$(awk -v m="model:$model" '$1 == m && $2 == "effect:0" { print $3 }' <<<"$rows")"
      occluded="$(awk -v m="model:$model" '$1 == m && $2 == "effect:1" { print $3 }' <<<"$rows")"
      if ((model == 1)); then
        printf '%-10s %-10s | %8s %8s %6s | %8s %8s %6s\n' truck "${w}x$h" "$fp" "$fa" "$(ratio "$fa" "$fp")" \
          "${plain:-fail}" "${occluded:-fail}" "$(ratio "${occluded:-fail}" "${plain:-fail}")"
      else
        printf '%-10s %-10s | %8s %8s %6s | %8s %8s %6s\n' grid_100k "${w}x$h" - - - \
          "${plain:-fail}" "${occluded:-fail}" "$(ratio "${occluded:-fail}" "${plain:-fail}")"
      fi
    done
  done
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
}
if [[ "${TW_RACE_AO_ONLY:-0}" == 1 ]]; then
  occlusion_race
  exit
fi

bash "$root/tools/fetch-model-samples.sh" >/dev/null 2>&1 || true
samples="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/src"
for n in 2 10000 100000 1000000; do
  [[ -f "$work/stl_$n.stl" ]] || python3 "$here/make_race_models.py" stl "$work/stl_$n.stl" "$n" >/dev/null
done
[[ -f "$work/tiles_1024.glb" ]] || python3 "$here/make_race_models.py" tiles "$work/tiles_1024.glb" 1024 1024 >/dev/null
files=(
  "floor=$work/stl_2.stl"
  "fbx_1368=$samples/samples-assimp-fbx/spider.fbx"
  "stl_10k=$work/stl_10000.stl"
  "stl_100k=$work/stl_100000.stl"
  "stl_1M=$work/stl_1000000.stl"
  "CesiumMan=$samples/samples-draco-testdata/CesiumMan/glTF_Binary/CesiumMan.glb"
  "DragonAttenuation=$samples/samples-draco-testdata/KhronosSampleModels/DragonAttenuation/glTF_Binary/DragonAttenuation.glb"
  "nodes_1024=$work/tiles_1024.glb"
)

# The Windows build (TW_RACE_BUILD=0 times the build folder as it stands),
# and the shared wine session (its display serves f3d too).
[[ "$build" == 0 ]] || "$root/dev" build windows >/dev/null
program_of() { awk -F'\t' '$1 == "tarnwick_probe" { print $2; exit }' "$1/programs.tsv"; }
probe="$(program_of "${TW_RACE_PROGRAMS:-$root/build/windows}")"
before="${TW_RACE_BEFORE:+$(program_of "$TW_RACE_BEFORE")}"
# shellcheck source=../../tools/wine-env.sh
source "$root/tools/wine-env.sh"

folder_race() (
  local host dll i t0 t1 ours total first rest f3d_ms entry
  host="$(awk -F'\t' '$1 == "shell_host" { print $2; exit }' "${TW_RACE_PROGRAMS:-$root/build/windows}/programs.tsv")"
  dll="$(dirname "$(dirname "$host")")/tarnwick_shell.dll"
  [[ -f "$host" && -f "$dll" ]] || { echo "model_race: no shell_host or shell library beside $host" >&2; return 1; }
  local draco="$samples/samples-draco-testdata" folder=() wfolder=()
  for entry in "${files[@]:1}"; do folder+=("${entry#*=}"); done
  folder+=("$draco/Box/glTF_Binary/Box.glb" "$draco/KhronosSampleModels/Duck/glTF_Binary/Duck.glb"
    "$draco/KhronosSampleModels/SheenCloth/glTF_Binary/SheenCloth.glb"
    "$draco/KhronosSampleModels/TextureSettingsTest/glTF/TextureSettingsTest.gltf"
    "$draco/KhronosSampleModels/AnimatedMorphCube/glTF/AnimatedMorphCube.gltf"
    "$draco/CesiumMilkTruck/glTF/CesiumMilkTruck.gltf" "$draco/Fox/glTF/Fox.gltf" "$draco/Lantern/glTF/Lantern.gltf"
    "$draco/VertexColorTest/glTF/VertexColorTest.gltf" "$draco/bun_zipper.ply" "$draco/bunny_norm.obj"
    "$draco/sphere.obj" "$draco/test_nm.obj")
  for entry in "${folder[@]}"; do
    [[ -f "$entry" ]] || { echo "model_race: a model of the folder is missing: $entry" >&2; return 1; }
    wfolder+=("$(windows_path "$entry")")
  done
  # The shared session's lock is not this prefix's to hold.
  [[ -z "${TW_USE_FD:-}" ]] || exec {TW_USE_FD}>&-
  start_wine_env
  trap 'wine "$host" unregister "$(windows_path "$dll")" >/dev/null 2>&1 || true; stop_wine_env' EXIT
  wine "$host" register "$(windows_path "$dll")" >"$work/folder-register.log" 2>&1 ||
    { echo "model_race: the shell library did not register: $(tail -1 "$work/folder-register.log")" >&2; return 1; }
  mkdir -p "$work/folder-ours" "$work/folder-f3d"
  export TARNWICK_TEST_RENDER_DEADLINE_MS=60000 TARNWICK_PIPELINE_CACHE
  TARNWICK_PIPELINE_CACHE="$(windows_path "$work/pipeline-folder.bin")"
  run_folder() { wine "$host" thumbs 256 "$(windows_path "$work/folder-ours")" "${wfolder[@]}" >"$1" 2>&1; }
  run_f3d_folder() {
    local n=0 file
    for file in "${folder[@]}"; do
      n=$((n + 1))
      f3d --output "$work/folder-f3d/$n.png" --resolution 256,256 "$file" >/dev/null 2>&1 || return 1
    done
  }
  # The untimed folders that fill Mesa's shader cache and the pipeline cache.
  run_folder "$work/folder-ours-fill.log" || true
  run_f3d_folder || true
  printf '\nfolder of %d models: wall ms of the whole folder, the shell extension in one process under wine vs f3d one by one\n' \
    "${#folder[@]}"
  printf '%-4s | %8s %8s %8s %6s | %8s %8s\n' run ours in-host f3d ratio first rest
  for ((i = 1; i <= runs; i++)); do
    t0="$(now_ms)"
    if run_folder "$work/folder-ours-$i.log"; then t1="$(now_ms)"; ours=$((t1 - t0)); else ours=fail; fi
    t0="$(now_ms)"
    if run_f3d_folder; then t1="$(now_ms)"; f3d_ms=$((t1 - t0)); else f3d_ms=fail; fi
    total="$(sed -n 's/^total \([0-9]*\) ms.*/\1/p' "$work/folder-ours-$i.log")"
    read -r first rest < <(awk '{ sub(/\r$/, "") } /^[0-9]+ .*, [0-9]+ ms$/ { ms = $NF == "ms" ? $(NF - 1) : 0; if ($1 == 1) f = ms; else { s += ms; n++ } }
      END { printf "%s %s\n", f == "" ? "-" : f, n ? int(s / n + 0.5) : "-" }' "$work/folder-ours-$i.log")
    printf '%-4s | %8s %8s %8s %6s | %8s %8s\n' "$i" "$ours" "${total:--}" "$f3d_ms" "$(ratio "$ours" "$f3d_ms")" \
      "$first" "$rest"
  done
  # Thumbnails that did not come: the host's lines other than pictures.
  grep -v -E '^([0-9]+ .*: alpha [0-9] [0-9]+x[0-9]+, [0-9]+ ms|total [0-9]+ ms)' "$work/folder-ours-$runs.log" | tr -d '\r' |
    sed 's/^/  ours: /' | head -20 || true
)
if [[ "${TW_RACE_FOLDER_ONLY:-0}" == 1 ]]; then
  folder_race
  exit
fi

trap stop_shared_wine_env EXIT
start_shared_wine_env

# run_timed LOG COMMAND...: the command's wall time in ms on stdout; its
# output goes to LOG. A failed run prints "fail".
run_timed() {
  local log="$1" t0 t1
  shift
  t0="$(now_ms)"
  if "$@" >"$log" 2>&1 {TW_USE_FD}>&-; then
    t1="$(now_ms)"
    echo $((t1 - t0))
  else
    echo fail
  fi
}

run_f3d() { f3d --output "$work/f3d.png" --resolution 256,256 "$1"; }
run_probe() { wine "$probe" "$1" "$work/probe.png" --size 256 --timing; }
run_before() { wine "$before" "$1" "$work/before.png" --size 256 --timing; }

# time_side SIDE MODE FILE NAME: the median of the runs (cold: each run with
# Mesa's cache off and, for the probe, a pipeline cache file of its own that
# starts empty; warm: one filling run first).
time_side() {
  local side="$1" mode="$2" file="$3" name="$4" i t times=() failed=0
  local cache="$work/pipeline-$name.bin"
  for ((i = 0; i <= runs; i++)); do
    if [[ "$mode" == cold ]]; then
      ((i < runs)) || break
      rm -f "$work/pipeline-cold.bin"
      export MESA_SHADER_CACHE_DISABLE=true TARNWICK_PIPELINE_CACHE
      TARNWICK_PIPELINE_CACHE="$(windows_path "$work/pipeline-cold.bin")"
    else
      unset MESA_SHADER_CACHE_DISABLE
      export TARNWICK_PIPELINE_CACHE
      TARNWICK_PIPELINE_CACHE="$(windows_path "$cache")"
    fi
    t="$(run_timed "$work/$side-$name-$mode.log" "run_$side" "$file")"
    [[ "$t" == fail ]] && { failed=1; break; }
    # The warm side's first run fills the caches and is not counted.
    [[ "$mode" == warm && $i -eq 0 ]] && continue
    times+=("$t")
  done
  unset MESA_SHADER_CACHE_DISABLE TARNWICK_PIPELINE_CACHE
  if ((failed)); then echo fail; else printf '%s\n' "${times[@]}" | median; fi
}

printf '\nmodel race: median wall ms of %s runs, probe under wine vs f3d %s\n' "$runs" \
  "$(f3d --version 2>/dev/null | sed -n 's/^Version: \(.*\)\.$/\1/p')"
printf '%-18s %10s | %8s %8s %6s | %8s %8s %6s | %s\n' file triangles f3d-cold probe-cold ratio f3d-warm \
  probe-warm ratio "probe decode/decode-cpu/render ms (warm)${before:+ | before-cold ratio before-warm ratio}"
# One untimed run each makes the helpers' prefiltered environments.
run_probe "${files[2]#*=}" >/dev/null 2>&1 {TW_USE_FD}>&- || true
[[ -z "$before" ]] || run_before "${files[2]#*=}" >/dev/null 2>&1 {TW_USE_FD}>&- || true
for entry in "${files[@]}"; do
  name="${entry%%=*}" file="${entry#*=}"
  [[ -z "${TW_RACE_FILES:-}" || ",$TW_RACE_FILES," == *",$name,"* ]] || continue
  if [[ ! -f "$file" ]]; then
    printf '%-18s missing: %s\n' "$name" "$file"
    continue
  fi
  rm -f "$work/pipeline-$name.bin"
  fc="$(time_side f3d cold "$file" "$name")"
  pc="$(time_side probe cold "$file" "$name")"
  fw="$(time_side f3d warm "$file" "$name")"
  pw="$(time_side probe warm "$file" "$name")"
  log="$work/probe-$name-warm.log"
  tris="$(sed -n 's/.*: \([0-9]*\) triangles -> .*/\1/p' "$log" | head -1)"
  split="$(awk '$2 == "decode" { d = $3 } $2 == "decode-cpu" { c = $3 } $2 == "render" { r = $3 }
               END { if (d != "") printf "%d/%d/%d", d, c, r }' "$log")"
  [[ "$pw" == fail ]] && split="failed: $(grep -v '^\[timing\]' "$log" | tail -1)"
  extra=""
  if [[ -n "$before" ]]; then
    rm -f "$work/pipeline-$name.bin"
    bc="$(time_side before cold "$file" "$name")"
    bw="$(time_side before warm "$file" "$name")"
    extra=" | $bc $(ratio "$bc" "$fc") $bw $(ratio "$bw" "$fw")"
    # The pictures of the two builds, compared pixel by pixel.
    if [[ -f "$work/probe.png" && -f "$work/before.png" ]] && command -v compare-im6.q16 >/dev/null; then
      extra+=" | differing pixels $(compare-im6.q16 -metric AE "$work/before.png" "$work/probe.png" null: 2>&1 || true)"
    fi
  fi
  # Beyond the floor: the warm time less the floor row's, against f3d's
  # whole warm run.
  if [[ "$name" == floor ]]; then
    floor_pw="$pw" floor_bw="${bw:-}"
  elif [[ -n "${floor_pw:-}" && "$floor_pw" != fail && "$pw" != fail && "$fw" != fail ]]; then
    extra+=" | beyond the floor $(ratio $((pw - floor_pw)) "$fw")"
    [[ -z "$before" || -z "${floor_bw:-}" || "$floor_bw" == fail || "$bw" == fail ]] ||
      extra+=", before $(ratio $((bw - floor_bw)) "$fw")"
  fi
  printf '%-18s %10s | %8s %8s %6s | %8s %8s %6s | %s%s\n' "$name" "${tris:--}" "$fc" "$pc" "$(ratio "$pc" "$fc")" \
    "$fw" "$pw" "$(ratio "$pw" "$fw")" "$split" "$extra"
done

# The pane's orbit drag (`tarnwick_probe --bench --grab`, a viewer window
# on the shared display with a warm helper; medians of TW_RACE_RUNS drags):
# press to first frame, move to frame, the helper's moving frame, release
# to frame (the first frame after the release: the still's preview) and
# release to still (the last frame after it), in ms, on the 100,000-triangle
# grid and CesiumMan, in a TW_RACE_PANE-pixel square pane (default 512,
# the goal's size; the bench's own default is 768).
# f3d has no such row. TW_RACE_DRAG=0 skips it.
drag_row() {
  local exe="$1" file="$2" log="$3"
  wine "$exe" --bench --grab --model "$(windows_path "$file")" --runs "$runs" --pane "${TW_RACE_PANE:-512}" \
    >"$log" 2>&1 {TW_USE_FD}>&- || true
  awk '/^press to first frame/ { p = $5 } /^move to frame/ { m = $4 } /^moving frame \(helper\)/ { f = $4 }
       /^release to frame/ { r = $4 } /^release to still/ { s = $4 }
       END { if (m != "") printf "%s/%s/%s/%s/%s", p, m, f, r, s; else printf "fail" }' "$log"
}
if [[ "${TW_RACE_DRAG:-1}" != 0 ]]; then
  printf '\npane drag at %s x %s: ms, press to first frame / move to frame / moving frame (helper) / release to frame / release to still\n' "${TW_RACE_PANE:-512}" "${TW_RACE_PANE:-512}"
  printf '%-18s | %-28s%s\n' file probe "${before:+ | before}"
  # One untimed drag each first: the session's first pane frames make the
  # pane's pipelines, which the first row would otherwise pay for.
  for exe in "$probe" ${before:+"$before"}; do
    wine "$exe" --bench --grab --model "$(windows_path "$work/stl_10000.stl")" --runs 1 >/dev/null 2>&1 {TW_USE_FD}>&- || true
  done
  for entry in "stl_100k=$work/stl_100000.stl" "CesiumMan=${files[5]#*=}"; do
    name="${entry%%=*}" file="${entry#*=}"
    [[ -f "$file" ]] || { printf '%-18s missing: %s\n' "$name" "$file"; continue; }
    row="$(drag_row "$probe" "$file" "$work/drag-probe-$name.log")"
    [[ -z "$before" ]] || row="$(printf '%-28s | %s' "$row" "$(drag_row "$before" "$file" "$work/drag-before-$name.log")")"
    printf '%-18s | %s\n' "$name" "$row"
  done
fi

if [[ "${TW_RACE_IMPORTS:-1}" != 0 ]]; then

# The imports alone: the probe's decode under wine (wall and CPU, from its
# timing lines), the same import natively (gltf_bench's BM_ModelFileImport,
# wall and process CPU) and assimp's raw import (`assimp info -r`, wall, its
# process start included), on a 1,000,000-triangle binary FBX and GLB, the
# 1,024-node GLB, the dragon, a generated 1,000,000-triangle COLLADA document
# and 3MF package, assimp's COLLADA.dae and its MotionCaptureROM.WRL (which
# Debian's assimp has no reader for: its column shows "fail"). The native
# median is of repetitions in one process, after the first; nat-cold is the
# median over TW_RACE_RUNS fresh processes of each one's first import (its
# pool's threads started and its arrays' pages first touched inside it, as
# the probe's one import is), and cold-x the wine CPU against it. The wine
# CPU is the probe's decode-cpu line: the decode's process CPU, its pool's
# thread starts, the first touches of the mapped file and the thread that
# starts the render helper beside it included; it is read by wine in 10 ms
# ticks.
[[ -f "$work/fbx_1M.fbx" ]] || TW_FBX_BENCH_FILE="$work/fbx_1M.fbx" "$root/dev" bench fbx_bench \
  --benchmark_filter=NONE >/dev/null 2>&1 || true
[[ -f "$work/grid_1M.glb" ]] || python3 "$here/make_grid_glb.py" "$work/grid_1M.glb" 1000 500 >/dev/null
for kind in dae 3mf; do
  [[ -f "$work/${kind}_1M.$kind" ]] || python3 "$here/make_race_models.py" "$kind" "$work/${kind}_1M.$kind" 1000000 >/dev/null
done
[[ "$build" == 0 ]] || "$root/dev" bench gltf_bench --benchmark_filter=NONE >/dev/null 2>&1 || true
printf '\nimport: ms, probe under wine / native / assimp raw import\n'
printf '%-18s | %8s %8s | %8s %8s | %6s | %8s %6s | %8s %6s\n' file wine wine-cpu native nat-cpu cpu-x assimp vs-as \
  nat-cold cold-x
imports=(
  "fbx_1M=$work/fbx_1M.fbx"
  "glb_1M=$work/grid_1M.glb"
  "nodes_1024=$work/tiles_1024.glb"
  "DragonAttenuation=${files[6]#*=}"
  "dae_1M=$work/dae_1M.dae"
  "3mf_1M=$work/3mf_1M.3mf"
  "COLLADA.dae=$samples/samples-assimp-collada/COLLADA.dae"
  "MotionCaptureROM.WRL=$samples/samples-assimp-wrl/MotionCaptureROM.WRL"
)
for entry in "${imports[@]}"; do
  name="${entry%%=*}" file="${entry#*=}"
  [[ -f "$file" ]] || { printf '%-18s missing: %s\n' "$name" "$file"; continue; }
  wine "$probe" "$file" "$work/import.png" --size 64 --timing >"$work/import-$name.log" 2>&1 {TW_USE_FD}>&- || true
  read -r wd wc < <(awk '$2 == "decode" { d = $3 } $2 == "decode-cpu" { c = $3 } END { printf "%d %d\n", d, c }' \
    "$work/import-$name.log")
  read -r nd nc < <(TW_GLTF_BENCH_INPUT="$file" "$root/build/bench/bench/gltf_bench" \
    --benchmark_filter=ModelFile --benchmark_repetitions="$runs" 2>/dev/null |
    awk '/_median/ { printf "%d %d\n", $2, $4 } ')
  cold=()
  for ((i = 0; i < runs; i++)); do
    cold+=("$(TW_GLTF_BENCH_INPUT="$file" "$root/build/bench/bench/gltf_bench" --benchmark_filter=ModelFile \
      --benchmark_min_time=0.000001 2>/dev/null | awk '/^BM_ModelFileImport/ { printf "%d\n", $4 }')")
  done
  ncold=fail
  [[ -z "$(printf '%s\n' "${cold[@]}" | grep -E '^[0-9]+$')" ]] ||
    ncold="$(printf '%s\n' "${cold[@]}" | grep -E '^[0-9]+$' | median)"
  at=()
  for ((i = 0; i < runs; i++)); do
    at+=("$(run_timed "$work/assimp-$name.log" assimp info "$file" -r -s)")
  done
  as="$(printf '%s\n' "${at[@]}" | median)"
  printf '%-18s | %8s %8s | %8s %8s | %6s | %8s %6s | %8s %6s\n' "$name" "$wd" "$wc" "${nd:--}" "${nc:--}" \
    "$(ratio "$wc" "${nc:-fail}")" "$as" "$(ratio "${nd:-fail}" "$as")" "$ncold" "$(ratio "$wc" "$ncold")"
done
fi
stop_shared_wine_env
trap - EXIT
[[ "${TW_RACE_FOLDER:-1}" == 0 ]] || folder_race

if [[ "${TW_RACE_BENCH:-1}" != 0 ]]; then
  printf '\nframe benchmark: key light alone, 16 and 256 point lights, camera moved each frame\n'
  "$root/dev" bench frame_bench --benchmark_filter='BM_Frame|Camera|Move|Light' 2>/dev/null | grep -E '^(BM_|-|Bench)' || true
  printf '\ncodec benchmark: own inflate and zstd against libdeflate, zlib and libzstd\n'
  "$root/dev" bench zstd_bench 2>/dev/null | grep -E '^(BM_|-|Bench)' || true
fi
[[ "${TW_RACE_AO:-1}" == 0 ]] || occlusion_race
