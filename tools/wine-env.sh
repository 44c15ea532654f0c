# Sourced by ./dev and the timing scripts: an X display and a wine prefix.
#
# start_wine_env / stop_wine_env: a private Xvfb display and a fresh private
# prefix for one run (the tests' environment: nothing of another run shows).
# Only what was started here is stopped (wineserver -k acts on this prefix
# alone; Xvfb and the desktop keeper by their process ids).
#
# start_shared_wine_env / stop_shared_wine_env: the prepared prefix in the
# cache folder, made and checked once, and a session on it (display, wine
# server, desktop keeper) that later runs reuse and that ends itself once no
# run has used it for TW_WINE_LINGER seconds (default 60). Booting a fresh
# prefix costs about 10 s and the first program on a new server about 1.3 s;
# a run on a live session starts its program at once.

TW_REPO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Boots the empty prefix $WINEPREFIX on $DISPLAY and ends its server; the
# registry is then on disk. wineboot's output goes to LOG.
prepare_wine_prefix() {  # prepare_wine_prefix LOG
  local log="$1"
  mkdir -p "$WINEPREFIX"
  # The persistent server must come first: started after wineboot it would
  # find wineboot's server still up and do nothing.
  wineserver -p
  local boot_rc=0
  wineboot -i >"$log" 2>&1 || boot_rc=$?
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
  # Open Sans has no arrows, check marks or triangles; the panel text's first
  # fallback file, the symbol face seguisym.ttf, letters them on Windows.
  # DejaVu Sans (fonts-dejavu-core) stands in for it under that file name.
  local dejavu=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
  if [[ -f "$dejavu" ]]; then
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp "$dejavu" "$WINEPREFIX/drive_c/windows/Fonts/seguisym.ttf"
  fi
  # The server writes the registry to system.reg only when it ends: end it
  # once (about a second) so that the prefix can be checked, then start it
  # again for the run.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  check_wine_prefix "$boot_rc" "$log"
}

# True when the prefix booted: wineboot succeeded and the registry is written.
check_wine_prefix() {  # check_wine_prefix BOOT_STATUS LOG
  local boot_rc="$1" log="$2"
  if ((boot_rc != 0)) || [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    local why="wineboot exited with status $boot_rc"
    ((boot_rc != 0)) || why="wineboot exited 0 but wrote no system.reg"
    echo "dev: the wine prefix $WINEPREFIX did not initialise: $why. wineboot's last lines:" >&2
    tail -20 "$log" >&2
    return 1
  fi
}

# Starts Xvfb on a free display (Vulkan and Direct3D 11 under wine need one;
# -displayfd lets the server pick it) and exports DISPLAY; TW_STARTED_PID is
# its process id. With "detached" it runs in a session of its own, so that it
# outlives the caller.
start_xvfb() {  # start_xvfb FDFILE [detached]
  local fdfile="$1" i
  rm -f "$fdfile"
  if [[ "${2:-}" == detached ]]; then
    setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fdfile" </dev/null >/dev/null 2>&1 &
  else
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fdfile" >/dev/null 2>&1 &
  fi
  TW_STARTED_PID=$!
  for i in $(seq 1 500); do
    [[ -s "$fdfile" ]] && break
    sleep 0.02
  done
  [[ -s "$fdfile" ]] || { echo "dev: Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -1 "$fdfile")"
}

# The run's own winepath (tools/wine-bin) comes first on PATH: it spells
# paths outside the prefix without starting a wine process.
use_own_winepath() {
  case ":$PATH:" in
    *":$TW_REPO_ROOT/tools/wine-bin:"*) ;;
    *) export PATH="$TW_REPO_ROOT/tools/wine-bin:$PATH" ;;
  esac
}

start_wine_env() {
  # The wine server's socket lives under TMPDIR: a program started with
  # another TMPDIR would not find this run's server and would start a second
  # one on the same prefix. Everything started from here on sees this one.
  export TMPDIR="${TMPDIR:-/tmp}"
  TW_WINE_DIR="$(mktemp -d "$TMPDIR/tarnwick-wine.XXXXXX")"
  export WINEPREFIX="$TW_WINE_DIR/prefix" WINEARCH=win64
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  use_own_winepath
  start_xvfb "$TW_WINE_DIR/display" || return 1
  TW_XVFB_PID=$TW_STARTED_PID
  prepare_wine_prefix "$TW_WINE_DIR/wineboot.log" || return 1
  wineserver -p
  start_desktop_keeper
  TW_DESKTOP_PID=$TW_STARTED_PID
  wine cmd /c ver >/dev/null 2>&1 || true
}

# wine's desktop process (explorer.exe /desktop) quits about 2.7 s after the
# last program that used the desktop; the next Vulkan start then waits about
# 10 s for a new one, and the program that starts it hands it its standard
# error: a test's output pipe would stay open (and the test time out after
# passing) for as long as other programs keep that desktop busy. The build's
# desktop_keeper joins the desktop first and stays until stop_wine_env. (An
# explorer.exe /desktop=Default ends at once when the desktop is up, so it
# is only the stand-in for a build without the keeper.) TW_STARTED_PID is
# its process id; with "detached" it runs in a session of its own.
start_desktop_keeper() {  # start_desktop_keeper [detached]
  local list="${TW_BUILD_DIR:-$TW_REPO_ROOT/build}/windows/programs.tsv" keeper
  local -a command=(wine explorer.exe /desktop=Default)
  keeper="$(awk -F'\t' '$1 == "desktop_keeper" { print $2; exit }' "$list" 2>/dev/null)"
  [[ -n "$keeper" && -f "$keeper" ]] && command=(wine "$keeper")
  if [[ "${1:-}" == detached ]]; then
    setsid "${command[@]}" </dev/null >/dev/null 2>&1 &
  else
    "${command[@]}" </dev/null >/dev/null 2>&1 &
  fi
  TW_STARTED_PID=$!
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

# A Windows program under wine runs as wine's loader (its server does not).
is_wine_program() {  # is_wine_program /proc/PID
  local exe
  exe="$(readlink "$1/exe" 2>/dev/null)" || return 1
  [[ "$exe" == */wine64* && "$exe" != */wineserver* ]]
}

# The programs of ours still running in this run's prefix (its environment
# names $WINEPREFIX), longer than MIN_AGE seconds: "PID SECONDS COMMAND" a
# line. Wine's own programs (those of its system folder), its server and the
# desktop keeper are the prefix's, not a test's.
wine_env_leftovers() {  # wine_env_leftovers MIN_AGE
  local min_age="$1" dir pid age line
  [[ -n "${WINEPREFIX:-}" ]] || return 0
  for dir in /proc/[0-9]*; do
    pid="${dir#/proc/}"
    [[ -r "$dir/environ" ]] || continue
    { tr '\0' '\n' <"$dir/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX"; } 2>/dev/null || continue
    line="$({ tr '\0' ' ' <"$dir/cmdline"; } 2>/dev/null)" || continue
    is_wine_program "$dir" || continue
    grep -qiE 'c:\\windows\\|desktop_keeper\.exe' <<<"$line" && continue
    [[ "$(cut -d' ' -f3 "$dir/stat" 2>/dev/null)" != Z ]] || continue
    age="$(ps -o etimes= -p "$pid" 2>/dev/null | tr -d ' ')"
    [[ -n "$age" ]] && ((age >= min_age)) || continue
    echo "$pid $age $line"
  done
}

# Ends the programs wine_env_leftovers finds and names each on standard
# error, with WHEN ("after the tests"); status 1 when it found any.
end_wine_env_leftovers() {  # end_wine_env_leftovers MIN_AGE WHEN
  local found=0 pid age line
  while read -r pid age line; do
    [[ -n "$pid" ]] || continue
    echo "dev: windows: ended a program left running $2 (pid $pid, running for $age s): $line" >&2
    kill -9 "$pid" 2>/dev/null || true
    found=1
  done < <(wine_env_leftovers "$1")
  return $((found == 0 ? 0 : 1))
}

# The cache folder of the prepared prefix and its session. Its name changes
# with wine's version and with how a prefix is prepared, so a prefix made
# another way is never reused.
shared_wine_dir() {
  local key
  key="$({ wine --version 2>/dev/null; declare -f prepare_wine_prefix check_wine_prefix; } \
         | sha256sum | cut -c1-12)"
  echo "${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/wine-$key"
}

# True when the session file names a display and a watcher that still run.
shared_session_alive() {
  local file="$TW_SHARED_DIR/session"
  [[ -f "$file" ]] || return 1
  local xvfb watcher
  xvfb="$(sed -n 's/^TW_SESSION_XVFB=//p' "$file")"
  watcher="$(sed -n 's/^TW_SESSION_WATCHER=//p' "$file")"
  [[ -n "$xvfb" && -n "$watcher" ]] && process_runs "$xvfb" && process_runs "$watcher"
}

# True when the process exists and is not a zombie (an ended process whose
# parent has not reaped it yet still answers kill -0).
process_runs() {  # process_runs PID
  local stat
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
  stat="${stat##*) }"
  [[ -n "$stat" && "${stat:0:1}" != Z ]]
}

# Makes the prefix when it is missing or did not pass its check, starts the
# session's display, persistent server, desktop keeper and watcher, each in
# a session of its own, and writes the session file. Runs in a subshell that
# holds none of the caller's locks, so that nothing started here holds them.
start_shared_session() {
  local dir="$TW_SHARED_DIR" linger="${TW_WINE_LINGER:-60}"
  export TMPDIR="${TMPDIR:-/tmp}"
  # A session whose watcher was killed leaves its display (ended here when
  # that process id is still an Xvfb) and a server on the prefix that would
  # still serve the old display.
  local old_xvfb
  old_xvfb="$(sed -n 's/^TW_SESSION_XVFB=//p' "$dir/session" 2>/dev/null)"
  if [[ -n "$old_xvfb" && "$(cat "/proc/$old_xvfb/comm" 2>/dev/null)" == Xvfb ]]; then
    kill "$old_xvfb" 2>/dev/null || true
  fi
  rm -f "$dir/session"
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  start_xvfb "$dir/display" detached || return 1
  local xvfb=$TW_STARTED_PID
  if [[ ! -f "$WINEPREFIX/.tarnwick-ready" || ! -f "$WINEPREFIX/system.reg" || ! -f "$WINEPREFIX/user.reg" ]]; then
    echo "dev: preparing the wine prefix $WINEPREFIX (once)" >&2
    rm -rf "$WINEPREFIX"
    if ! prepare_wine_prefix "$dir/wineboot.log"; then
      kill "$xvfb" 2>/dev/null || true
      rm -rf "$WINEPREFIX"
      return 1
    fi
    touch "$WINEPREFIX/.tarnwick-ready"
  fi
  # Every process of the session leaves the caller's output alone: one that
  # kept it open would hold up whatever reads the run's output to its end.
  wineserver -p </dev/null >/dev/null 2>&1
  # The desktop keeper, as in start_wine_env.
  start_desktop_keeper detached
  local desktop=$TW_STARTED_PID
  wine cmd /c ver </dev/null >/dev/null 2>&1 || true
  # The watcher ends the session once it has held use.lock alone (no run
  # holds it shared) for LINGER seconds in a row, or when the display died.
  # Runs wait for use.lock while it ends the session, then start a new one.
  # shellcheck disable=SC2016
  setsid bash -c '
    dir="$1" linger="$2" xvfb="$3" desktop="$4" idle=0
    exec 9>>"$dir/use.lock"
    while sleep 1; do
      kill -0 "$xvfb" 2>/dev/null || idle=$linger
      if flock -n 9; then
        idle=$((idle + 1))
        if ((idle >= linger)); then
          rm -f "$dir/session"
          kill "$desktop" 2>/dev/null
          wineserver -k
          wineserver -w
          kill "$xvfb" 2>/dev/null
          exit 0
        fi
        flock -u 9
      else
        idle=0
      fi
    done' tarnwick-wine-watcher "$dir" "$linger" "$xvfb" "$desktop" </dev/null >/dev/null 2>&1 &
  local watcher=$!
  printf 'DISPLAY=%q\nTMPDIR=%q\nTW_SESSION_XVFB=%s\nTW_SESSION_WATCHER=%s\n' \
    "$DISPLAY" "$TMPDIR" "$xvfb" "$watcher" > "$dir/session.tmp"
  mv "$dir/session.tmp" "$dir/session"
}

# Joins the shared session, starting it (and making the prefix) when none
# runs. The caller holds use.lock shared until stop_shared_wine_env or its
# exit; programs run here should close $TW_USE_FD ({TW_USE_FD}>&-), so that
# a wine process they leave behind does not hold the session up.
start_shared_wine_env() {
  export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  use_own_winepath
  TW_SHARED_DIR="$(shared_wine_dir)"
  mkdir -p "$TW_SHARED_DIR"
  export WINEPREFIX="$TW_SHARED_DIR/prefix"
  exec {TW_USE_FD}>>"$TW_SHARED_DIR/use.lock"
  flock -s "$TW_USE_FD"
  local start_fd rc=0
  exec {start_fd}>>"$TW_SHARED_DIR/start.lock"
  flock "$start_fd"
  if ! shared_session_alive; then
    (exec {TW_USE_FD}>&- {start_fd}>&-; start_shared_session) || rc=$?
  fi
  flock -u "$start_fd"
  exec {start_fd}>&-
  if ((rc != 0)); then
    stop_shared_wine_env
    return "$rc"
  fi
  local line
  while IFS= read -r line; do
    case "$line" in
      DISPLAY=*|TMPDIR=*) eval "export $line" ;;
    esac
  done < "$TW_SHARED_DIR/session"
}

# Leaves the shared session; its watcher ends it later.
stop_shared_wine_env() {
  if [[ -n "${TW_USE_FD:-}" ]]; then
    exec {TW_USE_FD}>&-
  fi
  TW_USE_FD=
}
