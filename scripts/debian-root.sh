# SPDX-License-Identifier: MIT
# Sourced by scripts/test-in-root.sh and .ci/run: a Debian root of another release, made from Debian's
# archive with debootstrap, and commands run inside it. Needs root (debootstrap, chroot, mounts).
#
# A root is made from this machine's own apt sources with the release's name changed (bookworm ->
# trixie), so it comes from the same archive this machine trusts, checked with Debian's keyring.
# Roots are kept between runs in QF_ROOT_CACHE (default /var/cache/quillfen/roots), outside any
# clone; one that is absent, or whose making was cut short, is made anew.
#
# Commands run in a mount namespace of their own: /proc, /dev and the source tree are mounted for
# that command only and vanish with it, so nothing stays mounted below the cache, even after a
# kill, and removing a root can never reach into the machine's /dev.

QF_ROOT_CACHE=${QF_ROOT_CACHE:-/var/cache/quillfen/roots}
QF_SOURCE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# A root is named by its release (trixie), or by its release and a purpose (trixie-min: the bare
# base system, where a package's own dependencies are put to the test).
debian_root_folder() { echo "$QF_ROOT_CACHE/$1"; }
debian_root_suite() { echo "${1%%-*}"; }

# The name of this machine's own release (bookworm on Debian 12).
debian_root_host_suite() { (. /etc/os-release && echo "${VERSION_CODENAME:-}"); }

# This machine's Debian sources for SUITE: each one-line "deb" entry and each deb822 stanza that
# names the machine's release, with that name changed (bookworm-updates -> trixie-updates too).
debian_root_sources() {
  local suite=$1 host
  host=$(debian_root_host_suite)
  [ -n "$host" ] || { echo "debian-root: /etc/os-release names no release" >&2; return 1; }
  {
    sed -n "/^[[:space:]]*deb[[:space:]].*\\b$host\\b/s/\\b$host\\b/$suite/gp" \
      /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true
    local file
    for file in /etc/apt/sources.list.d/*.sources; do
      [ -f "$file" ] || continue
      awk -v host="$host" -v suite="$suite" '
        function flush() {
          if (n > 0 && named) { for (i = 1; i <= n; i++) print lines[i]; print "" }
          n = 0; named = 0
        }
        /^[ \t]*$/ { flush(); next }
        /^#/ { next }
        {
          line = $0
          if (tolower($1) == "suites:") {
            for (i = 2; i <= NF; i++) if ($i == host || index($i, host "-") == 1) named = 1
            gsub("(^|[ \t])" host, " " suite, line); sub(/^ /, "", line)
          }
          lines[++n] = line
        }
        END { flush() }' "$file"
    done
  }
}

# The archive debootstrap takes the base system from: the first address of the machine's sources
# for its own release (not the security archive).
debian_root_mirror() {
  debian_root_sources "$1" | awk -v suite="$1" '
    /^deb[ \t]/ && $0 !~ /security/ { print $2; exit }
    tolower($1) == "uris:" { uri = $2 }
    tolower($1) == "suites:" && uri !~ /security/ { for (i = 2; i <= NF; i++) if ($i == suite) { print uri; exit } }
  '
}

# Makes the root of SUITE when it is not there whole. Quiet on success; the log stays in the cache.
debian_root_make() {
  local name=$1 suite folder mirror
  suite=$(debian_root_suite "$name")
  folder=$(debian_root_folder "$name")
  [ -f "$folder/.quillfen-root-ready" ] && return 0
  [ "$(id -u)" -eq 0 ] || { echo "debian-root: making a root needs root" >&2; return 1; }
  command -v debootstrap >/dev/null || {
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
  } >/dev/null || { echo "debian-root: debootstrap cannot be installed" >&2; return 1; }
  mirror=$(debian_root_mirror "$suite")
  [ -n "$mirror" ] || { echo "debian-root: this machine's apt sources name no Debian archive" >&2; return 1; }
  if grep -qs " $folder[/ ]" /proc/mounts; then
    echo "debian-root: something is still mounted below $folder; not removing it" >&2
    return 1
  fi
  echo "Making a Debian $suite root ($name) from $mirror in $folder (once; kept between runs)"
  rm -rf "$folder"
  mkdir -p "$QF_ROOT_CACHE"
  debootstrap --variant=minbase --keyring=/usr/share/keyrings/debian-archive-keyring.gpg \
    "$suite" "$folder" "$mirror" >"$QF_ROOT_CACHE/$name.log" 2>&1 ||
    { tail -20 "$QF_ROOT_CACHE/$name.log" >&2; echo "debian-root: debootstrap $suite failed" >&2; return 1; }
  debian_root_sources "$suite" >"$folder/etc/apt/sources.list.d/debian.sources"
  : >"$folder/etc/apt/sources.list"
  touch "$folder/.quillfen-root-ready"
}

# Copies to the root NAME the source tree as a clone would have it (what git tracks and what it
# would add, as the working tree holds it) to /src/main in the root, with a git index of its own so
# that the format check sees the same files. Only files whose bytes differ are written, so that
# the root's build trees, which stay between runs, rebuild what changed (unless
# QF_ROOT_FRESH_BUILD is set: then the copy and its builds are made anew).
debian_root_copy_tree() {
  local dest list
  dest=$(debian_root_folder "$1")/src/main
  [ -n "${QF_ROOT_FRESH_BUILD:-}" ] && rm -rf "$dest"
  mkdir -p "$dest"
  list=$(mktemp)
  (cd "$QF_SOURCE_ROOT" && git ls-files -z --cached --others --exclude-standard) >"$list"
  (cd "$QF_SOURCE_ROOT" && while IFS= read -r -d '' file; do
    [ -f "$file" ] || continue
    cmp -s "$file" "$dest/$file" 2>/dev/null || { mkdir -p "$dest/$(dirname "$file")" && cp "$file" "$dest/$file"; }
  done) <"$list"
  # Files the tree no longer has go from the copy too (its build folders and git index stay).
  (cd "$dest" && find . -type f ! -path './build/*' ! -path './.git/*' -printf '%P\0') |
    while IFS= read -r -d '' file; do
      [ -e "$QF_SOURCE_ROOT/$file" ] && grep -qzxF -- "$file" "$list" || rm -f "$dest/$file"
    done
  rm -f "$list"
  [ -f "$dest/CMakeLists.txt" ] || { echo "debian-root: the copy of the source tree is empty" >&2; return 1; }
  (cd "$dest" && rm -rf .git && git -c init.defaultBranch=main init -q && git add -A) ||
    { echo "debian-root: cannot index the copy" >&2; return 1; }
}

# Runs CMD in the root NAME, in /src/main, as root, with a clean environment: PATH, HOME,
# LANG, TERM, CI and QF_FIRST_DISPLAY only (TMPDIR in particular never reaches Debian 13's Wine 10, which dies at start
# with it). The samples beside the source tree (../shared) are mounted read-only at /src/shared.
debian_root_run() {
  local folder shared
  folder=$(debian_root_folder "$1")
  shift
  shared=$(cd "$QF_SOURCE_ROOT/.." && pwd)/shared
  cp /etc/resolv.conf "$folder/etc/resolv.conf" 2>/dev/null || true
  mkdir -p "$folder/src/shared"
  # The root becomes the namespace's root with pivot_root, not chroot: the kernel refuses a user
  # namespace to a chrooted process, and the tool's tests make one (unshare -rm) to mount a
  # read-only and a full file system of their own.
  unshare --mount --propagation private -- bash -euo pipefail -c '
    folder=$1 shared=$2; shift 2
    mount --bind "$folder" "$folder"
    mount -t proc proc "$folder/proc"
    mount --rbind /dev "$folder/dev"
    mount -t tmpfs -o mode=1777 tmpfs "$folder/dev/shm"
    mount -t sysfs sysfs "$folder/sys" 2>/dev/null || true
    if [ -d "$shared" ]; then mount --bind -o ro "$shared" "$folder/src/shared"; fi
    mkdir -p "$folder/.host"
    cd "$folder"
    pivot_root . .host
    umount -l /.host
    exec /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" CI="${CI:-}" DEBIAN_FRONTEND=noninteractive \
      QF_FIRST_DISPLAY="${QF_FIRST_DISPLAY:-}" \
      /bin/bash -c "cd /src/main && exec \"\$@\"" bash "$@"
  ' bash "$folder" "$shared" "$@"
}
