#!/usr/bin/env bash
# The runs' own winepath (tools/wine-bin) spells every path as wine's own
# winepath does, each path it passes on included.
set -euo pipefail
own="$(realpath "$1")"
real=""
while IFS= read -r candidate; do
  [[ "$candidate" -ef "$own" ]] || { real="$candidate"; break; }
done < <(type -ap winepath)
[[ -n "$real" ]] || { echo "wine's winepath is not installed"; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
cases=(
  "-w|/tmp"
  "-w|$work/a file with spaces.png"
  "-w|relative/part/x.glb"
  "-w|$work/ünïcode/ðir"
  "-w|$work/trailing/"
  "-w|$WINEPREFIX/drive_c/users"
  "-w|$work/one|$work/two"
  "-u|Z:\\tmp\\x"
  "-w"
)
failed=0
for entry in "${cases[@]}"; do
  IFS='|' read -r -a args <<< "$entry"
  want="$("$real" "${args[@]}" 2>/dev/null | tr -d '\r' || true)"
  got="$("$own" "${args[@]}" 2>/dev/null | tr -d '\r' || true)"
  if [[ "$got" != "$want" ]]; then
    printf 'winepath %s: got [%s], wine gives [%s]\n' "${args[*]}" "$got" "$want"
    failed=1
  fi
done
exit "$failed"
