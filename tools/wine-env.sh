# Sourced by ./dev: a private Xvfb display and a private wine prefix for one
# run. Only what was started here is stopped (wineserver -k acts on this
# prefix alone; Xvfb by its process id).

start_wine_env() {
  TW_WINE_DIR="$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-wine.XXXXXX")"
  export WINEPREFIX="$TW_WINE_DIR/prefix" WINEARCH=win64
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  local fdfile="$TW_WINE_DIR/display"
  # Vulkan and Direct3D 11 under wine need an X display; -displayfd lets the
  # server pick a free one.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fdfile" >/dev/null 2>&1 &
  TW_XVFB_PID=$!
  local i
  for i in $(seq 1 100); do
    [[ -s "$fdfile" ]] && break
    sleep 0.1
  done
  [[ -s "$fdfile" ]] || { echo "dev: Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -1 "$fdfile")"
  mkdir -p "$WINEPREFIX"
  # The persistent server must come first: started after wineboot it would
  # find wineboot's server still up and do nothing.
  wineserver -p
  wineboot -i >/dev/null 2>&1
  # A crashing program would otherwise start winedbg, which hangs on a
  # dialog or, with the dialog off, exits 0 about a quarter of the time.
  # A debugger that does not exist makes wine end the process with the
  # exception code.
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
    /v Debugger /t REG_SZ /d no-such-debugger.exe /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  wine cmd /c ver >/dev/null 2>&1 || true
}

stop_wine_env() {
  if [[ -n "${WINEPREFIX:-}" && -d "${WINEPREFIX:-}" ]]; then
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
  fi
  if [[ -n "${TW_XVFB_PID:-}" ]]; then
    kill "$TW_XVFB_PID" >/dev/null 2>&1 || true
    wait "$TW_XVFB_PID" 2>/dev/null || true
  fi
  [[ -n "${TW_WINE_DIR:-}" ]] && rm -rf "$TW_WINE_DIR"
  TW_XVFB_PID= TW_WINE_DIR=
}
