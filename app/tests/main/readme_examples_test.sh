#!/usr/bin/env bash
# The README's examples, run as a user pastes them, in order, on a fresh
# prefix: every example line of the section "Driving a viewer from a script
# or a model", with `model.glb` a real model in the folder they run in (a
# line that starts a serving viewer must hand the prompt back at once; every
# other line must end with exit 0 and do what the README says of it); the
# programs of the lines of "Two commands" (the sample unpacked, the probe's
# thumbnail of it), with the work folder for /tmp; and the examples of the
# programs table (the usage, the probe, the GPU report, the shell
# extension's registration and the two commands that copy its classes for
# wine's COM). The serving viewers end as the README says to end them. An
# example the test does not know fails it, so that the README and the test
# keep in step.
#
#   readme_examples_test.sh VIEW README MODEL PROBE RENDER SHELL_DLL
set -euo pipefail
view="$1" readme="$2" model="$3" probe="$4" render="$5" shell_dll="$6"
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
serving=()
for line in "${lines[@]}"; do
  n=$((n + 1))
  command="${line//tarnwick_view/wine \"$view\"}"
  if [[ "$line" == "tarnwick_view --serve"* ]]; then
    # Pasted in a shell, the line must give the prompt back by itself.
    [[ "$line" == *"&" ]] || { echo "FAIL: line $n holds the terminal: $line"; failed=1; }
    eval "${command%&}" </dev/null >/dev/null 2>&1 &
    serving+=("$!")
    echo "line $n started: $line"
    continue
  fi
  set +e
  out="$(timeout 120 bash -c "$command" 2>/dev/null)"
  rc=$?
  set -e
  echo "line $n exit $rc: $line"
  printf '%s\n' "$out" | head -n 3 | cut -c1-200 | sed 's/^/    /'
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

# The way the README gives to end a serving viewer ends them all.
ender="$(grep -o '`wine taskkill [^`]*`' "$readme" | head -n 1 | tr -d '`')"
if [[ -z "$ender" ]]; then
  echo "FAIL: the README gives no way to end a serving viewer under wine"
  failed=1
else
  timeout 60 bash -c "$ender" >/dev/null 2>&1 || true
  for pid in "${serving[@]}"; do
    for i in $(seq 1 60); do kill -0 "$pid" 2>/dev/null || break; sleep 0.5; done
    if kill -0 "$pid" 2>/dev/null; then
      echo "FAIL: a serving viewer still runs after: $ender"
      failed=1
    fi
  done
  echo "ended with: $ender"
fi

is_png() { [[ "$(head -c 8 "$1" 2>/dev/null | od -An -tx1 | tr -d ' \n')" == 89504e470d0a1a0a ]]; }

# run_example WHERE COMMAND CHECK...: runs the command in bash; it must end
# with exit 0 and pass the check (a shell condition, $out holding its output).
run_example() {
  local where="$1" command="$2" check="$3" out rc
  set +e
  out="$(timeout 120 bash -c "$command" 2>/dev/null)"
  rc=$?
  set -e
  echo "$where exit $rc: $command"
  printf '%s\n' "$out" | head -n 3 | cut -c1-200 | sed 's/^/    /'
  if [[ "$rc" != 0 ]]; then
    echo "FAIL: $where ended with exit $rc"
    failed=1
  elif ! eval "$check"; then
    echo "FAIL: $where: $check does not hold"
    failed=1
  fi
}

# "Two commands": the lines indented by six blanks in the list.
mapfile -t lines < <(awk '/^## Two commands/ { on = 1; next } /^## / { on = 0 } on && /^      [^ ]/ { sub(/^      /, ""); print }' "$readme")
((${#lines[@]} >= 3)) || { echo "FAIL: only ${#lines[@]} lines found under Two commands"; exit 1; }
n=0
for line in "${lines[@]}"; do
  n=$((n + 1))
  command="${line//\/tmp/$work}"
  command="${command//.\/dev run tarnwick_probe/wine \"$probe\"}"
  case "$line" in
    "./dev setup")
      echo "two commands line $n not run: the set-up, which this build has been through" ;;
    "tar "*)
      tarball="$(awk '{ print $3 }' <<<"$line")"
      [[ -f "${tarball/#\~/$HOME}" ]] || { echo "sample not at hand: $tarball"; exit 77; }
      run_example "two commands line $n" "$command" '[[ -f "$work/openexr-3.1.5/src/test/OpenEXRTest/comp_piz.exr" ]]' ;;
    "./dev run tarnwick_probe "*)
      run_example "two commands line $n" "$command" 'is_png "$work/comp_piz.png"' ;;
    *)
      echo "FAIL: two commands line $n is not one this test knows how to run: $line"
      failed=1 ;;
  esac
done

# The programs table's examples (the code spans holding a blank), then the
# section's own lines (the two class copies).
section="$(awk '/^## The programs/ { on = 1; next } /^## / { on = 0 } on' "$readme")"
mapfile -t spans < <(grep '^| `' <<<"$section" | awk -F'`' '{ for (i = 2; i < NF; i += 2) if ($i ~ / /) print $i }')
mapfile -t copies < <(grep '^    [^ ]' <<<"$section" | sed 's/^    //')
((${#spans[@]} >= 4 && ${#copies[@]} == 2)) ||
  { echo "FAIL: ${#spans[@]} examples and ${#copies[@]} lines found under The programs"; exit 1; }
cp "$shell_dll" "$work/tarnwick_shell.dll"
for span in "${spans[@]}"; do
  case "$span" in
    "tarnwick_view --help")
      run_example "table" "wine \"$view\" --help" 'grep -q -- "--serve" <<<"$out"' ;;
    "tarnwick_probe IN OUT.png --size 256")
      run_example "table" "wine \"$probe\" model.glb table.png --size 256" 'is_png table.png' ;;
    "tarnwick_render --gpu-info")
      run_example "table" "wine \"$render\" --gpu-info" '[[ -n "$out" ]]' ;;
    "regsvr32 tarnwick_shell.dll")
      run_example "table" "wine regsvr32 tarnwick_shell.dll" 'true'
      for copy in "${copies[@]}"; do
        key="$(awk '{ print $5 }' <<<"$copy" | tr -d "'")"
        run_example "table" "$copy" "wine reg query '$key\\InprocServer32' >/dev/null 2>&1"
      done ;;
    "tarnwick_view --register-agent")
      echo "table example not run: $span (it starts the export agent, which stays up for the session)" ;;
    *)
      echo "FAIL: the programs table's example is not one this test knows how to run: $span"
      failed=1 ;;
  esac
done
exit $failed
