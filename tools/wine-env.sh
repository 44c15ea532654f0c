# Sourced by ./dev: a private Xvfb display and a private wine prefix for one
# run. Only what was started here is stopped (wineserver -k acts on this
# prefix alone; Xvfb and the desktop keeper by their process ids).

start_wine_env() {
  # The wine server's socket lives under TMPDIR: a program started with
  # another TMPDIR would not find this run's server and would start a second
  # one on the same prefix. Everything started from here on sees this one.
  export TMPDIR="${TMPDIR:-/tmp}"
  TW_WINE_DIR="$(mktemp -d "$TMPDIR/tarnwick-wine.XXXXXX")"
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
  local boot_rc=0
  wineboot -i >"$TW_WINE_DIR/wineboot.log" 2>&1 || boot_rc=$?
  # A crashing program would otherwise start winedbg, which hangs on a
  # dialog or, with the dialog off, exits 0 about a quarter of the time.
  # A debugger that does not exist makes wine end the process with the
  # exception code.
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
    /v Debugger /t REG_SZ /d no-such-debugger.exe /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  # The panel text reads "Segoe UI" and "Segoe UI Semibold" through GDI and
  # their files from the fonts folder. Open Sans (fonts-open-sans) stands in
  # for both: installed under the Windows file names, and the two faces
  # replaced by it, so the real GDI path is exercised.
  local open_sans=/usr/share/fonts/truetype/open-sans
  if [[ -f "$open_sans/OpenSans-Regular.ttf" && -f "$open_sans/OpenSans-Semibold.ttf" ]]; then
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp "$open_sans/OpenSans-Regular.ttf" "$WINEPREFIX/drive_c/windows/Fonts/segoeui.ttf"
    cp "$open_sans/OpenSans-Semibold.ttf" "$WINEPREFIX/drive_c/windows/Fonts/seguisb.ttf"
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Segoe UI' /t REG_SZ /d 'Open Sans' /f \
      >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Segoe UI Semibold' /t REG_SZ \
      /d 'Open Sans Semibold' /f >/dev/null 2>&1
  fi
  # The server writes the registry to system.reg only when it ends: end it
  # once (about a second) so that the prefix can be checked, then start it
  # again for the run.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  if ((boot_rc != 0)) || [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    local why="wineboot exited with status $boot_rc"
    ((boot_rc != 0)) || why="wineboot exited 0 but wrote no system.reg"
    echo "dev: the wine prefix $WINEPREFIX did not initialise: $why. wineboot's last lines:" >&2
    tail -20 "$TW_WINE_DIR/wineboot.log" >&2
    return 1
  fi
  wineserver -p
  # wine's desktop process (explorer.exe /desktop) quits about 2.7 s after
  # the last program that used the desktop, and the next Vulkan start then
  # waits about 10 s for a new one. A second explorer on the default desktop
  # (no window shows) keeps it up until stop_wine_env.
  wine explorer.exe /desktop=Default </dev/null >/dev/null 2>&1 &
  TW_DESKTOP_PID=$!
  wine cmd /c ver >/dev/null 2>&1 || true
}

stop_wine_env() {
  if [[ -n "${TW_DESKTOP_PID:-}" ]]; then
    kill "$TW_DESKTOP_PID" >/dev/null 2>&1 || true
  fi
  if [[ -n "${WINEPREFIX:-}" && -d "${WINEPREFIX:-}" ]]; then
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
  fi
  if [[ -n "${TW_DESKTOP_PID:-}" ]]; then
    wait "$TW_DESKTOP_PID" 2>/dev/null || true
  fi
  if [[ -n "${TW_XVFB_PID:-}" ]]; then
    kill "$TW_XVFB_PID" >/dev/null 2>&1 || true
    wait "$TW_XVFB_PID" 2>/dev/null || true
  fi
  [[ -n "${TW_WINE_DIR:-}" ]] && rm -rf "$TW_WINE_DIR"
  TW_XVFB_PID= TW_DESKTOP_PID= TW_WINE_DIR=
}
