#!/usr/bin/env bash
# A thumbnail through COM, as Explorer asks for one (`shell_host thumb FILE
# 256 OUT.png`: CoCreateInstance of the thumbnail class, IInitializeWithFile,
# GetThumbnail), against the probe's thumbnail of the same file
# (`tarnwick_probe FILE OUT.png --size 256`) and, for the model, f3d's
# (`f3d --output OUT.png --resolution 256,256`), cold and warm, in one run:
# a 4096x4096 half-float OpenEXR and a 100,000-triangle GLB. Each figure is
# the median wall time in ms of TW_COM_RUNS whole runs (default 5).
#
#   probe/timing/com_thumbnail_timing.sh [WORK_FOLDER]   (default /tmp/tarnwick-com-timing)
#
# Cold: MESA_SHADER_CACHE_DISABLE=true and an empty pipeline cache file for
# every side. Warm: Mesa's shader cache on and the pipeline cache file kept,
# each filled by one untimed run first. The shell extension is registered in
# the shared wine prefix for the run and unregistered at its end. Needs the
# Windows build (./dev build windows), the native OpenEXR development files
# and f3d.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
work="${1:-/tmp/tarnwick-com-timing}"
runs="${TW_COM_RUNS:-5}"
mkdir -p "$work"
build="$root/build/windows"
host="$build/explorer/tests/shell_host.exe" dll="$build/explorer/tarnwick_shell.dll"
probe="$(awk -F'\t' '$1 == "tarnwick_probe" { print $2; exit }' "$build/programs.tsv")"
[[ -f "$host" && -f "$dll" && -f "$probe" ]] || { echo "build the Windows programs first: ./dev build windows" >&2; exit 2; }
command -v f3d >/dev/null || { echo "com_thumbnail_timing: f3d is not installed (apt-get install f3d)" >&2; exit 1; }

if [[ ! -f "$work/big.exr" ]]; then
  # shellcheck disable=SC2046
  g++ -O2 -std=c++17 -o "$work/make_half_exr" "$here/make_half_exr.cpp" $(pkg-config --cflags --libs OpenEXR)
  "$work/make_half_exr" "$work/big.exr" 4096 4096
fi
[[ -f "$work/grid_100k.glb" ]] || python3 "$here/make_grid_glb.py" "$work/grid_100k.glb" 250 200 >/dev/null

# shellcheck source=../../tools/wine-env.sh
source "$root/tools/wine-env.sh"
finish() {
  wine "$host" unregister "$(winepath -w "$dll")" >/dev/null 2>&1 {TW_USE_FD}>&- || true
  stop_shared_wine_env
}
trap finish EXIT
start_shared_wine_env
wine "$host" register "$(winepath -w "$dll")" >/dev/null 2>&1 {TW_USE_FD}>&-

now_ms() { echo $(($(date +%s%N) / 1000000)); }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
windows_path() { local p="${1//\//\\}"; echo "Z:$p"; }

run_com() { wine "$host" thumb "$(windows_path "$1")" 256 "$(windows_path "$work/com.png")"; }
run_probe() { wine "$probe" "$(windows_path "$1")" "$(windows_path "$work/probe.png")" --size 256; }
run_f3d() { f3d --output "$work/f3d.png" --resolution 256,256 "$1"; }

# time_side SIDE MODE FILE: the median wall ms, or "fail".
time_side() {
  local side="$1" mode="$2" file="$3" i t0 t1 times=()
  for ((i = 0; i <= runs; i++)); do
    if [[ "$mode" == cold ]]; then
      ((i < runs)) || break
      rm -f "$work/pipeline-cold.bin"
      export MESA_SHADER_CACHE_DISABLE=true TARNWICK_PIPELINE_CACHE
      TARNWICK_PIPELINE_CACHE="$(windows_path "$work/pipeline-cold.bin")"
    else
      unset MESA_SHADER_CACHE_DISABLE
      export TARNWICK_PIPELINE_CACHE
      TARNWICK_PIPELINE_CACHE="$(windows_path "$work/pipeline-warm-$side.bin")"
    fi
    t0="$(now_ms)"
    "run_$side" "$file" >"$work/$side.log" 2>&1 {TW_USE_FD}>&- || { echo fail; return; }
    t1="$(now_ms)"
    [[ "$mode" == warm && $i -eq 0 ]] && continue
    times+=($((t1 - t0)))
  done
  unset MESA_SHADER_CACHE_DISABLE TARNWICK_PIPELINE_CACHE
  printf '%s\n' "${times[@]}" | median
}
ratio() { [[ "$1" == fail || "$2" == fail || "$2" == - ]] && echo "-" || awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

printf 'thumbnail at 256 px: median wall ms of %s runs (COM and the probe under wine)\n' "$runs"
printf '%-16s %-5s | %8s %8s %8s | %10s %8s\n' file mode com probe f3d com/probe com/f3d
for entry in "EXR 4096x4096=$work/big.exr=no" "GLB 100k tris=$work/grid_100k.glb=yes"; do
  IFS='=' read -r name file model <<<"$entry"
  rm -f "$work"/pipeline-warm-*.bin
  for mode in cold warm; do
    c="$(time_side com "$mode" "$file")"
    p="$(time_side probe "$mode" "$file")"
    f=-
    [[ "$model" == yes ]] && f="$(time_side f3d "$mode" "$file")"
    printf '%-16s %-5s | %8s %8s %8s | %10s %8s\n' "$name" "$mode" "$c" "$p" "$f" "$(ratio "$c" "$p")" "$(ratio "$c" "$f")"
  done
done
