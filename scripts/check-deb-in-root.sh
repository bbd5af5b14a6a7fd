#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs a Debian package of quillfen-extract in a bare Debian root of SUITE (the base system
# alone, made once with debootstrap and kept: scripts/debian-root.sh), as a user of that release
# installs it (apt, which brings the dependencies the package names), lists a real installer with
# it, and removes it again, leaving the root bare for the next check. Needs root.
# With --refused, the package is one built on a newer release than SUITE: it needs a newer C
# library and C++ runtime than SUITE has (dpkg-shlibdeps wrote so in its Depends), and the check is
# that apt refuses it there, naming what is missing, and that nothing was installed, rather than a
# tool that installs and then cannot start.
# Usage: scripts/check-deb-in-root.sh [--refused] SUITE PACKAGE.deb
set -euo pipefail
refused=false
if [ "${1:-}" = "--refused" ]; then
  refused=true
  shift
fi
suite=${1:?usage: scripts/check-deb-in-root.sh [--refused] SUITE PACKAGE.deb}
deb=${2:?usage: scripts/check-deb-in-root.sh [--refused] SUITE PACKAGE.deb}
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
if $refused; then
  debian_root_run "$name" bash -uo pipefail -c '
    apt-get update -qq
    apt-get install -y --no-install-recommends /tmp/quillfen-extract.deb && exit 3
    rm -f /tmp/quillfen-extract.deb
    if dpkg-query -W quillfen-extract >/dev/null 2>&1; then echo "installed after all"; exit 4; fi
    exit 0
  ' >"$log" 2>&1 || { cat "$log"; echo "check-deb-in-root: $(basename "$deb") was not refused in a bare Debian $suite root"; exit 1; }
  # Refused for what it depends on, not for a fetch that failed.
  grep -q 'Depends: ' "$log" ||
    { cat "$log"; echo "check-deb-in-root: apt failed in the $suite root, but named no unmet dependency"; exit 1; }
  echo "$(basename "$deb") is refused in a bare Debian $suite root, as it must be:" \
       "$(grep -o 'Depends: [^ ]* ([^)]*)' "$log" | sed 's/^Depends: //' | sort -u | paste -sd ',' -) cannot be had there"
  exit 0
fi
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
