#!/usr/bin/env bash
# The README's examples of driving a viewer, run as a user pastes them, in
# order, on a fresh prefix: every example line of the section "Driving a
# viewer from a script or a model", with `model.glb` a real model in the
# folder they run in. A line that starts a serving viewer runs on (as a
# window program started from a prompt does); every other line must end
# with exit 0 and do what the README says of it.
#
#   readme_examples_test.sh VIEW README MODEL
set -euo pipefail
view="$1" readme="$2" model="$3"
source "$(dirname "${BASH_SOURCE[0]}")/view_script_common.sh"
resolve_sample model
source "$tw_tools/wine-env.sh"
make_work readme-examples
trap 'stop_wine_env >/dev/null 2>&1; rm -rf "$work"' EXIT
start_wine_env >/dev/null 2>&1 || { echo "the wine session could not be started"; exit 1; }
cp "$model" "$work/model.glb"
cd "$work"

# The example lines: indented by four blanks, between the section's heading
# and the next one.
mapfile -t lines < <(awk '/^## Driving a viewer/ { on = 1; next } /^## / { on = 0 } on && /^    [^ ]/ { sub(/^    /, ""); print }' "$readme")
((${#lines[@]} >= 5)) || { echo "FAIL: only ${#lines[@]} example lines found in the README"; exit 1; }

failed=0
n=0
for line in "${lines[@]}"; do
  n=$((n + 1))
  command="${line//tarnwick_view/wine \"$view\"}"
  if [[ "$line" == "tarnwick_view --serve"* ]]; then
    eval "$command" </dev/null >/dev/null 2>&1 &
    echo "line $n started: $line"
    continue
  fi
  set +e
  out="$(timeout 120 bash -c "$command" 2>/dev/null)"
  rc=$?
  set -e
  echo "line $n exit $rc: $line"
  printf '%s\n' "$out" | head -n 3 | sed 's/^/    /'
  if [[ "$rc" != 0 ]]; then
    echo "FAIL: line $n ended with exit $rc"
    failed=1
    continue
  fi
  case "$line" in
    *"--call status"*)
      grep -q "^model .*model\.glb" <<<"$out" || { echo "FAIL: line $n: the status names no model.glb"; failed=1; } ;;
    *"--call apply"*)
      grep -q "applied 1" <<<"$out" || { echo "FAIL: line $n: the edit was not applied"; failed=1; } ;;
    *"--call look"*)
      [[ "$(head -c 8 view.png 2>/dev/null | od -An -tx1 | tr -d ' \n')" == 89504e470d0a1a0a ]] ||
        { echo "FAIL: line $n: view.png is not a PNG"; failed=1; } ;;
    *"--mcp"*)
      grep -q '"mimeType":"image/png"' <<<"$out" || { echo "FAIL: line $n: the MCP answer holds no PNG"; failed=1; } ;;
  esac
done
exit $failed
