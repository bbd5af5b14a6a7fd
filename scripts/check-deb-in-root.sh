#!/usr/bin/env bash
# Installs a Debian package of quillfen-extract in a bare Debian root of SUITE (the base system
# alone, made once with debootstrap and kept: scripts/debian-root.sh), as a user of that release
# installs it (apt, which brings the dependencies the package names), lists a real installer with
# it, and removes it again, leaving the root bare for the next check. Needs root.
# Usage: scripts/check-deb-in-root.sh SUITE PACKAGE.deb
set -euo pipefail
suite=${1:?usage: scripts/check-deb-in-root.sh SUITE PACKAGE.deb}
deb=${2:?usage: scripts/check-deb-in-root.sh SUITE PACKAGE.deb}
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/debian-root.sh"
[ -f "$deb" ] || { echo "check-deb-in-root: no package $deb" >&2; exit 1; }
name=$suite-min
debian_root_make "$name"
folder=$(debian_root_folder "$name")
mkdir -p "$folder/src/main"
cp "$deb" "$folder/tmp/quillfen-extract.deb"
log=$root/build/roots/check-deb-$suite.log
mkdir -p "$(dirname "$log")"
# Listed as the release build's own test lists it: the sample's 75 files.
debian_root_run "$name" bash -euo pipefail -c '
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends /tmp/quillfen-extract.deb
  trap "apt-get purge -y -qq --autoremove quillfen-extract >/dev/null; rm -f /tmp/quillfen-extract.deb" EXIT
  quillfen-extract --version
  quillfen-extract --list /src/shared/samples/installers/simedit-disk1/data1.hdr >/tmp/list.txt
  lines=$(wc -l </tmp/list.txt)
  [ "$lines" -eq 75 ] || { echo "listed $lines files, not the sample'"'"'s 75"; exit 1; }
' >"$log" 2>&1 || { cat "$log"; echo "check-deb-in-root: $(basename "$deb") failed in a bare Debian $suite root"; exit 1; }
echo "$(basename "$deb") installs in a bare Debian $suite root and lists the sample's 75 files" \
     "($(grep -m1 '^quillfen-extract ' "$log"))"
