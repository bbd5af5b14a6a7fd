#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's test command on another Debian release: scripts/test.sh, run as a newcomer runs it,
# in a Debian root of SUITE (trixie for Debian 13, bookworm for Debian 12) made from Debian's
# archive (scripts/debian-root.sh says how and where it is kept). Needs root.
# Usage: scripts/test-in-root.sh SUITE [ctest arguments...]
#   The root keeps its build trees between runs, as a developer's clone does; with CI set, or
#   QF_ROOT_FRESH_BUILD=1, the copy of the tree is made anew and everything is built from nothing,
#   libdeflate's source fetched again included.
# After the tests it leaves the Debian package built there in build/roots/SUITE/ of this tree, for
# scripts/check-deb-in-root.sh: the one the release build test made and checked, or, where the
# ctest arguments left that test out, one made with scripts/build-release.sh --deb.
set -euo pipefail
suite=${1:?usage: scripts/test-in-root.sh SUITE [ctest arguments...]}
shift
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/debian-root.sh"
[ "$(id -u)" -eq 0 ] || { echo "test-in-root: chroot and the mounts need root (sudo $0 $suite)" >&2; exit 1; }
[ -n "${CI:-}" ] && export QF_ROOT_FRESH_BUILD=1

started=$(date +%s)
debian_root_make "$suite"
debian_root_copy_tree "$suite"
echo "== Debian $suite root: scripts/test.sh"
kept=build/kept-deb
rm -rf "$(debian_root_folder "$suite")/src/main/$kept"
debian_root_run "$suite" env QF_KEEP_DEB="/src/main/$kept" scripts/test.sh "$@" && rc=0 || rc=$?

out=$root/build/roots/$suite
rm -rf "$out"
mkdir -p "$out"
inside=$(debian_root_folder "$suite")/src/main
if [ "$rc" -eq 0 ] && ! compgen -G "$inside/$kept/*.deb" >/dev/null; then
  echo "== Debian $suite root: the Debian package (scripts/build-release.sh --deb)"
  debian_root_run "$suite" scripts/build-release.sh --deb >"$out/build-release.log" 2>&1 ||
    { cat "$out/build-release.log"; echo "test-in-root: the release build failed in the $suite root"; exit 1; }
  mkdir -p "$inside/$kept"
  cp "$inside"/build/release/package/*.deb "$inside/$kept/"
fi
[ "$rc" -ne 0 ] || cp "$inside/$kept"/*.deb "$out/"
echo "Debian $suite root: scripts/test.sh exited $rc after $(($(date +%s) - started)) s"
exit "$rc"
