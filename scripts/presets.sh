# SPDX-License-Identifier: MIT
# Sourced by the build, test and benchmark scripts: each tree is one preset of CMakePresets.json,
# configured with `cmake --preset` and built with `cmake --build --preset`, so that the preset
# alone names its folder, generator settings and targets.

QF_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The folder CMakePresets.json gives a preset's tree: build/ for the cross build, build/<preset>
# for the others.
preset_folder() {
  if [ "$1" = cross ]; then echo "$QF_ROOT/build"; else echo "$QF_ROOT/build/$1"; fi
}

# Configures the preset's tree, its output in configure.log there (shown when it fails).
preset_configure() {
  local folder
  folder=$(preset_folder "$1")
  mkdir -p "$folder"
  (cd "$QF_ROOT" && cmake --preset "$1") >"$folder/configure.log" 2>&1 || { cat "$folder/configure.log"; return 1; }
  [ -f "$folder/CMakeCache.txt" ] ||
    { echo "the preset $1 of CMakePresets.json configured no tree in $folder" >&2; return 1; }
}

# Builds the preset's tree, configured first when it has none yet (a fresh clone, a removed
# folder); further arguments go to cmake --build (--target NAME...).
preset_build() {
  local preset=$1
  shift
  [ -f "$(preset_folder "$preset")/CMakeCache.txt" ] || preset_configure "$preset" || return 1
  (cd "$QF_ROOT" && cmake --build --preset "$preset" -j "$(nproc)" "$@")
}
