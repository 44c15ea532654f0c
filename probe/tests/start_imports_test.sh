#!/usr/bin/env bash
# The DLLs the probe and the render helper bind when they start. The probe
# binds neither USER32 nor GDI32, SHELL32 or CRYPT32 (which import it under
# wine), nor Secur32 and WS2_32 (the HTTP client's; Secur32 starts its
# security packages as it loads), so that a thumbnail run, which makes no
# window and opens no connection, does not pay for loading them under wine
# (its windowed modes bind them at their first call, which their own tests
# go through). The helper binds no SHELL32; its USER32 comes with the Vulkan
# loader in any case.
#
#   start_imports_test.sh OBJDUMP PROBE HELPER
set -euo pipefail
objdump="$1" probe="$2" helper="$3"
fail() { echo "FAIL: $*"; exit 1; }
plain_imports() { "$objdump" -p "$1" | sed -n 's/^\tDLL Name: //p'; }
check() {  # check PROGRAM DLL...
  local program="$1" names dll
  shift
  names="$(plain_imports "$program")"
  [[ -n "$names" ]] || fail "no import table read from $program"
  echo "$(basename "$program") binds at start: $(echo $names)"
  for dll in "$@"; do
    if grep -qix "$dll.dll" <<<"$names"; then fail "$(basename "$program") binds $dll.dll at start"; fi
  done
}
check "$probe" USER32 GDI32 SHELL32 CRYPT32 Secur32 WS2_32
check "$helper" SHELL32
echo "ok"
