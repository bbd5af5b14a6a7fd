#!/usr/bin/env bash
# The README's release build, as a Linux user runs it: from a copy of the source tree as a clone
# gives it (the tracked files, no build folder), the README's command builds quillfen-extract
# without the sanitizers, `cmake --install` puts it and its manual page below a prefix of the
# user's choice, and the installed tool lists a real installer as the test build's tool does.
# Then the README's Debian package (`scripts/build-release.sh --deb`), unpacked with dpkg-deb into
# a scratch root: the tool and its manual page, depending on the packages of the libraries it
# links, at the version of ui/Version.h, and the unpacked tool at work on the same installer.
# Usage: ReleaseBuildTest.sh SOURCE_TREE TEST_BUILD_TOOL
set -euo pipefail
source_tree=$1
test_tool=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/qf-release-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The commands as the README gives them.
build_command=$(grep -o '^ *scripts/build-release\.sh' "$source_tree/README.md" | head -1 | sed 's/^ *//')
install_line=$(grep -o 'cmake --install build/release --prefix [^ `]*' "$source_tree/README.md" | head -1)
[ -n "$build_command" ] || fail "the README names no scripts/build-release.sh command"
[ -n "$install_line" ] || fail "the README names no 'cmake --install build/release --prefix' command"
deb_command=$(grep -o '^ *scripts/build-release\.sh --deb' "$source_tree/README.md" | head -1 | sed 's/^ *//')
[ -n "$deb_command" ] || fail "the README names no scripts/build-release.sh --deb command"

# A clone's files: what git tracks, as they are in the working tree (edits not yet committed
# included); the whole tree less its build folders where there is no git.
clone=$work/clone
mkdir -p "$clone"
if git -C "$source_tree" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$source_tree" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$clone" 2>/dev/null || true)
else
  (cd "$source_tree" && tar --exclude='./build*' --exclude=./dist -cf - .) | (cd "$clone" && tar -xf -)
fi
[ -f "$clone/CMakeLists.txt" ] || fail "the copy of the source tree is empty"
[ ! -e "$clone/build" ] || fail "the copy holds a build folder"

(cd "$clone" && $build_command) >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "the release build failed"; }
prefix=$work/prefix
install_command=${install_line%% --prefix*}
(cd "$clone" && $install_command --prefix "$prefix") >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install failed"; }

tool=$prefix/bin/quillfen-extract
[ -x "$tool" ] || fail "no $tool after the install"
[ -f "$prefix/share/man/man1/quillfen-extract.1" ] || fail "no manual page below the prefix"
man -l "$prefix/share/man/man1/quillfen-extract.1" 2>/dev/null | grep -q "EXIT STATUS" ||
  grep -q '^\.SH EXIT STATUS' "$prefix/share/man/man1/quillfen-extract.1" || fail "the manual page has no exit codes"
# Optimised and without the sanitizers: no sanitizer runtime, and the Release flags were used.
if nm -D "$tool" 2>/dev/null | grep -q '__asan_\|__ubsan_'; then fail "the installed tool carries a sanitizer runtime"; fi
grep -q 'CMAKE_BUILD_TYPE:STRING=Release' "$clone/build/release/CMakeCache.txt" || fail "not a Release build"
grep -q 'QF_SANITIZE:BOOL=OFF' "$clone/build/release/CMakeCache.txt" || fail "the sanitizers are on"

"$tool" --help >"$work/help.txt" || fail "--help failed"
grep -q "Exit codes" "$work/help.txt" || fail "--help says nothing of the exit codes"
# The installed tool at work on a real installer: the same listing and bytes as the test build's.
sample=$source_tree/../shared/samples/installers/simedit-disk1/data1.hdr
[ -f "$sample" ] || fail "the sample $sample is missing"
"$tool" --list "$sample" >"$work/installed.txt" 2>/dev/null || fail "the installed tool cannot list $sample"
"$test_tool" --list "$sample" >"$work/tested.txt" 2>/dev/null || fail "the test build's tool cannot list $sample"
[ "$(wc -l <"$work/installed.txt")" -eq 75 ] || fail "the listing does not have the sample's 75 files"
cmp -s "$work/installed.txt" "$work/tested.txt" || fail "the listings differ"
"$tool" --all "$sample" "$work/installed-all" >/dev/null 2>&1 || fail "the installed tool cannot extract $sample"
"$test_tool" --all "$sample" "$work/tested-all" >/dev/null 2>&1 || fail "the test build's tool cannot extract $sample"
diff -r "$work/installed-all" "$work/tested-all" >/dev/null || fail "the extracted trees differ"

# The Debian package, made from the same release tree.
(cd "$clone" && $deb_command) >"$work/deb.log" 2>&1 || { cat "$work/deb.log"; fail "the Debian package was not made"; }
debs=("$clone"/build/release/package/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "not one .deb in build/release/package: ${debs[*]}"
deb=${debs[0]}
dpkg-deb --info "$deb" >/dev/null || fail "dpkg-deb cannot read $deb"
# Exactly the tool and its manual page, below /usr.
dpkg-deb --fsys-tarfile "$deb" | tar -tf - | grep -v '/$' | sort >"$work/deb-files.txt"
printf '%s\n' ./usr/bin/quillfen-extract ./usr/share/man/man1/quillfen-extract.1 >"$work/deb-expected.txt"
diff "$work/deb-expected.txt" "$work/deb-files.txt" || fail "the package carries other files than the tool and its manual page"
# Its version is ui/Version.h's MAJOR.MINOR.PATCH, the release's version.
major=$(sed -n 's/^#define QUILLFEN_VERSION_MAJOR \([0-9]*\)$/\1/p' "$source_tree/ui/Version.h")
minor=$(sed -n 's/^#define QUILLFEN_VERSION_MINOR \([0-9]*\)$/\1/p' "$source_tree/ui/Version.h")
patch=$(sed -n 's/^#define QUILLFEN_VERSION_PATCH \([0-9]*\)$/\1/p' "$source_tree/ui/Version.h")
[ -n "$major" ] && [ -n "$minor" ] && [ -n "$patch" ] || fail "no version numbers in ui/Version.h"
[ "$(dpkg-deb --field "$deb" Package)" = quillfen-extract ] || fail "the package is not named quillfen-extract"
[ "$(dpkg-deb --field "$deb" Version)" = "$major.$minor.$patch" ] ||
  fail "the package's version $(dpkg-deb --field "$deb" Version) is not ui/Version.h's $major.$minor.$patch"
# Every shared library the tool needs (zlib and OpenSSL's libcrypto among them) comes from a
# package the .deb depends on.
depends=$(dpkg-deb --field "$deb" Depends)
root=$work/root
dpkg-deb -x "$deb" "$root"
unpacked=$root/usr/bin/quillfen-extract
[ -x "$unpacked" ] || fail "no executable usr/bin/quillfen-extract in the package"
needed=$(objdump -p "$unpacked" | awk '$1 == "NEEDED" {print $2}')
for library in libz.so.1 libcrypto.so.3; do
  grep -qx "$library" <<<"$needed" || fail "the packaged tool does not link $library"
done
for library in $needed; do
  path=$(ldd "$unpacked" | awk -v l="$library" '$1 == l {print $3}')
  [ -n "$path" ] || fail "$library is not found for the packaged tool"
  owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(readlink -f "$path")" 2>/dev/null ||
          dpkg -S "/usr$path" 2>/dev/null || dpkg -S "${path#/usr}" 2>/dev/null || true)
  owner=${owner%%:*}
  [ -n "$owner" ] || fail "no Debian package owns $path ($library)"
  # The package names in Depends, without their versions and alternatives' bars.
  awk -v RS='[,|]' '{print $1}' <<<"$depends" | grep -qxF "$owner" ||
    fail "Depends ($depends) lacks $owner, which has $library"
done
"$unpacked" --version >"$work/version.txt" || fail "the packaged tool's --version failed"
[ "$(cat "$work/version.txt")" = "quillfen-extract $major.$minor.$patch" ] ||
  fail "the packaged tool says '$(cat "$work/version.txt")', not 'quillfen-extract $major.$minor.$patch'"
"$unpacked" --list "$sample" >"$work/deb-list.txt" 2>/dev/null || fail "the packaged tool cannot list $sample"
cmp -s "$work/deb-list.txt" "$work/tested.txt" || fail "the packaged tool's listing differs from the test build's"
"$unpacked" --all "$sample" "$work/deb-all" >/dev/null 2>&1 || fail "the packaged tool cannot extract $sample"
diff -r "$work/deb-all" "$work/tested-all" >/dev/null || fail "the packaged tool's extracted tree differs"
grep -q '^\.SH EXIT STATUS' "$root/usr/share/man/man1/quillfen-extract.1" || fail "the packaged manual page has no exit codes"
echo "The README's release build installs a tool that works, and its Debian package too."
