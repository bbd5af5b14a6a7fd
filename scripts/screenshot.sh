#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Regenerates docs/screenshot.png: builds the program, starts it under Wine on a virtual display
# of its own, and saves the screen area of its window once the window has painted.
#   scripts/screenshot.sh [--dpi 144] [--out shot.png]
# --dpi runs the program at another display scaling (the prefix's LogPixels, put back after).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
out="$root/docs/screenshot.png"
dpi=""
while [ $# -gt 0 ]; do
  case "$1" in
    --dpi) dpi=$2; shift 2 ;;
    --out) out=$(realpath -m "$2"); shift 2 ;;
    *) echo "usage: $0 [--dpi N] [--out FILE]" >&2; exit 2 ;;
  esac
done

"$root/scripts/setup-debian.sh"
"$root/scripts/build.sh" --target Quillfen

# Always a fresh Xvfb: a desktop's window manager and other windows would change the picture.
unset DISPLAY
. "$root/scripts/wine-env.sh"
work=$(mktemp -d)
program_pid=""
finish() {
  if [ -n "$program_pid" ]; then
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
  fi
  if [ -n "$dpi" ]; then
    wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || true
  fi
  wine_env_stop
  rm -rf "$work"
}
trap finish EXIT
wine_env_start "$build"
# Wine reads the DPI as a program starts. The prefix's own is the default, 96 (no value). Wine 10
# also records each display's DPI when a wineserver's first process enumerates the displays, and a
# per-monitor-aware window takes its display's: the server is started anew after the change (and
# the prefix's own DPI comes back with the next server, started by the next script).
if [ -n "$dpi" ]; then
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w
  wineserver -p >/dev/null 2>&1 && WINE_ENV_SERVER_OURS=1
  wine cmd /c exit >"$work/warmup.log" 2>&1 </dev/null || true
fi

# Wine's output to a file: a pipe would stay open for as long as any Wine process lives. The
# wine launcher execs the program, so this id is the program's.
wine "$build/bin/Quillfen.exe" >"$work/program.log" 2>&1 </dev/null &
program_pid=$!

window=""
for _ in $(seq 1 100); do
  window=$(xdotool search --name '^QuillfenV1\.1' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "The program's window did not appear; its output:" >&2
  cat "$work/program.log" >&2
  exit 1
fi
# The first paint, and Wine copying it to the X window, follow the window's appearance.
sleep 1

eval "$(xdotool getwindowgeometry --shell "$window")"
import -display "$DISPLAY" -window root "$work/screen.png"
mkdir -p "$(dirname "$out")"
convert "$work/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out"
echo "Saved $out (${WIDTH}x${HEIGHT} at ${X},${Y})."
