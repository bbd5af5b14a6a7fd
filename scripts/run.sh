#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, and starts the program under Wine.
# Without a display it runs on a virtual one (Xvfb) and says how to look at the window.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build

"$root/scripts/setup-debian.sh"
"$root/scripts/build.sh" --target Quillfen

. "$root/scripts/wine-env.sh"
trap wine_env_stop EXIT
had_display=${DISPLAY:-}
wine_env_start "$build"
if [ -z "$had_display" ]; then
  echo "No display was set: the window is on the virtual display $DISPLAY."
  echo "See it with:  import -display $DISPLAY -window root shot.png   (then open shot.png)"
  echo "Close it with: Ctrl+C here."
fi
echo "Desktop folder used by the program: $HOME/Desktop"
wine "$build/bin/Quillfen.exe"
