# SPDX-License-Identifier: MIT
# Sourced by the run, test and benchmark scripts: a Wine prefix of the project's own inside
# the build tree, a display, and a persistent wineserver; wine_env_stop ends exactly what
# wine_env_start began.

wine_env_start() {
  # Absolute: the prefix and the home are exported for programs that run in other folders, and a
  # relative prefix would make the first boot fail while the prefix still got marked ready.
  local build
  build=$(mkdir -p "$1" && cd "$1" && pwd)
  export WINEARCH=win32
  export WINEPREFIX="$build/wine/prefix"
  export WINEDEBUG=-all
  # Debian 13's Wine 10.0 dies at start ("free(): invalid pointer") whenever TMPDIR is set; Wine 8
  # ignores it. Wine never hands it to the Windows side anyway (%TEMP% is the prefix's own).
  unset TMPDIR
  # Wine links the prefix's Desktop to $HOME/Desktop at the first boot; a home of our own
  # keeps the tests away from the user's real desktop.
  export HOME="$build/wine/home"
  # No Gecko/Mono install prompts at the first boot; no HTML engine is needed.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$HOME/Desktop"

  WINE_ENV_XVFB_PID=""
  WINE_ENV_SERVER_OURS=""
  WINE_ENV_STARTED=1  # from here on wine_env_stop has something to stop
  if [ -z "${DISPLAY:-}" ]; then
    # QF_FIRST_DISPLAY: where the search for a free display starts. A Debian root's leg run while
    # this machine's own tests run must start elsewhere: an X server's abstract socket is shared
    # with the root, its lock files and /tmp/.X11-unix are not, so the check below cannot see it.
    local n=${QF_FIRST_DISPLAY:-77}
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$build/wine/xvfb.log" 2>&1 &
    WINE_ENV_XVFB_PID=$!
    export DISPLAY=":$n"
    local i
    for i in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  fi

  if [ ! -f "$WINEPREFIX/.project-ready" ]; then
    echo "Creating the Wine prefix (once)..."
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    wineboot -i >"$build/wine/wineboot.log" 2>&1
    wineserver -w
    # No 2 s stall whenever a top-level window is hidden or destroyed without a window manager.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    # A crashing test must fail, not wait on winedbg's dialog.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    # Chinese glyphs for the dialog fonts.
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v SimSun /t REG_SZ /d "WenQuanYi Micro Hei" /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "MS Shell Dlg" /t REG_SZ /d "WenQuanYi Micro Hei" /f >/dev/null 2>&1
    # Wine draws its own title-bar buttons with Marlett (fonts-wine), but does not find it in its
    # data folder here: without the font in the prefix they show as "0 1 r".
    if [ -f /usr/share/wine/fonts/marlett.ttf ]; then
      cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
    fi
    wineserver -w
    touch "$WINEPREFIX/.project-ready"
  fi

  # A persistent server: without it each Wine start waits ~2.4 s for the previous server to linger out.
  # One already running for this prefix (the program started by scripts/run.sh, say) serves as
  # well, and is left running at the end.
  if wineserver -p >"$build/wine/wineserver.log" 2>&1; then
    WINE_ENV_SERVER_OURS=1
  else
    echo "Using the wineserver already running for $WINEPREFIX."
  fi
  # The first Wine program starts the prefix's system processes (services, the desktop
  # window), which then inherit its standard output: started here with output to a file, they
  # cannot hold a test runner's pipe open afterwards.
  wine cmd /c exit >"$build/wine/warmup.log" 2>&1 </dev/null || true
}

wine_env_stop() {
  [ -n "${WINE_ENV_STARTED:-}" ] || return 0
  [ -n "${WINE_ENV_SERVER_OURS:-}" ] && { wineserver -k >/dev/null 2>&1 || true; }
  if [ -n "${WINE_ENV_XVFB_PID:-}" ]; then
    kill "$WINE_ENV_XVFB_PID" 2>/dev/null || true
    wait "$WINE_ENV_XVFB_PID" 2>/dev/null || true
    unset DISPLAY  # it named our display: a later wine_env_start makes a new one
  fi
  WINE_ENV_STARTED=""
}
