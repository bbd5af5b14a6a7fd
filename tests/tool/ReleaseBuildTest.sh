#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's release build, as a Linux user runs it: from a copy of the source tree as a clone
# gives it (the tracked files, no build folder), the README's command builds quillfen-extract
# without the sanitizers, `cmake --install` puts it and its manual page below a prefix of the
# user's choice, and the installed tool lists a real installer as the test build's tool does.
# Then the README's Debian package (`scripts/build-release.sh --deb`), unpacked with dpkg-deb into
# a scratch root: the tool, its compressed manual page, the licence as a machine-readable copyright
# file, the changelog and the bash completion, depending on the packages of the libraries it
# links, at the project's version (CMakeLists.txt), and the unpacked tool at work on the same
# installer; lintian, where it is installed, finds no error and no warning in it.
# Usage: ReleaseBuildTest.sh SOURCE_TREE TEST_BUILD_TOOL   (QF_KEEP_DEB=DIR: keep the package in DIR)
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
page=$prefix/share/man/man1/quillfen-extract.1.gz
[ -f "$page" ] || fail "no compressed manual page below the prefix"
man -l "$page" 2>/dev/null | grep -q "EXIT STATUS" ||
  zcat "$page" | grep -q '^\.SH EXIT STATUS' || fail "the manual page has no exit codes"
for file in share/doc/quillfen-extract/copyright share/doc/quillfen-extract/changelog.gz \
  share/bash-completion/completions/quillfen-extract; do
  [ -f "$prefix/$file" ] || fail "no $file below the prefix"
done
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
# Exactly the tool, its manual page, the licence, the changelog and the completion, below /usr.
dpkg-deb --fsys-tarfile "$deb" | tar -tf - | grep -v '/$' | sort >"$work/deb-files.txt"
printf '%s\n' ./usr/bin/quillfen-extract ./usr/share/bash-completion/completions/quillfen-extract \
  ./usr/share/doc/quillfen-extract/changelog.gz ./usr/share/doc/quillfen-extract/copyright \
  ./usr/share/man/man1/quillfen-extract.1.gz | sort >"$work/deb-expected.txt"
diff "$work/deb-expected.txt" "$work/deb-files.txt" || fail "the package carries other files than those five"
# Its version is the release's, the first three numbers of the project's version (the top
# CMakeLists.txt's project() line); the changelog's newest entry is held against it below.
release=$(sed -n 's/^project(Quillfen VERSION \([0-9]*\.[0-9]*\.[0-9]*\)\.[0-9]* .*/\1/p' "$source_tree/CMakeLists.txt")
[ -n "$release" ] || fail "no project(Quillfen VERSION a.b.c.d ...) line in CMakeLists.txt"
[ "$(dpkg-deb --field "$deb" Package)" = quillfen-extract ] || fail "the package is not named quillfen-extract"
[ "$(dpkg-deb --field "$deb" Version)" = "$release" ] ||
  fail "the package's version $(dpkg-deb --field "$deb" Version) is not the project's $release"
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
[ "$(cat "$work/version.txt")" = "quillfen-extract $release" ] ||
  fail "the packaged tool says '$(cat "$work/version.txt")', not 'quillfen-extract $release'"
"$unpacked" --list "$sample" >"$work/deb-list.txt" 2>/dev/null || fail "the packaged tool cannot list $sample"
cmp -s "$work/deb-list.txt" "$work/tested.txt" || fail "the packaged tool's listing differs from the test build's"
"$unpacked" --all "$sample" "$work/deb-all" >/dev/null 2>&1 || fail "the packaged tool cannot extract $sample"
diff -r "$work/deb-all" "$work/tested-all" >/dev/null || fail "the packaged tool's extracted tree differs"
zcat "$root/usr/share/man/man1/quillfen-extract.1.gz" | grep -q '^\.SH EXIT STATUS' ||
  fail "the packaged manual page has no exit codes"
cmp -s "$root/usr/share/bash-completion/completions/quillfen-extract" "$source_tree/tool/bash-completion/quillfen-extract" ||
  fail "the packaged completion is not tool/bash-completion/quillfen-extract"

# The maintainer: a name and an address at the domain of the maker's site, the page the window's
# maker line opens.
home=$(sed -n 's/^inline constexpr char HomePageAddress\[\] = "\(.*\)";$/\1/p' "$source_tree/ui/include/ui/MainWindow.h")
domain=$(sed -E 's,^https?://(www\.)?([^/:]+).*,\2,' <<<"$home")
[ -n "$domain" ] || fail "no HomePageAddress in ui/include/ui/MainWindow.h"
maintainer=$(dpkg-deb --field "$deb" Maintainer)
[[ $maintainer =~ ^[^\<]*[^\<\ ]\ \<[^@\>]+@([^\>]+)\>$ ]] || fail "the maintainer '$maintainer' is no 'Name <address>'"
[ "${BASH_REMATCH[1]}" = "$domain" ] || fail "the maintainer's address is not at $domain, the maker's site"

# The copyright file, read back into the licence: its Copyright field and its License text (one
# space in front of each line, " ." for a blank one) are LICENSE's copyright line and the text
# after it.
copyright=$root/usr/share/doc/quillfen-extract/copyright
head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
licence=$source_tree/LICENSE
[ "$(head -1 "$licence")" = "MIT License" ] || fail "LICENSE is not the MIT licence"
[ "$(sed -n 's/^Copyright: //p' "$copyright")" = "$(sed -n 's/^Copyright (c) //p' "$licence")" ] ||
  fail "the copyright file's holder is not LICENSE's"
grep -qx 'License: Expat' "$copyright" || fail "the copyright file names no Expat (MIT) licence"
sed -n '/^License: Expat$/,$p' "$copyright" | tail -n +2 | sed 's/^ //; s/^\.$//' >"$work/licence-text.txt"
tail -n +5 "$licence" | diff - "$work/licence-text.txt" >/dev/null || fail "the copyright file's licence text is not LICENSE's"

# The changelog: the repository's, compressed; its newest entry names the package's source and
# version and the maintainer.
changelog=$root/usr/share/doc/quillfen-extract/changelog.gz
zcat "$changelog" | cmp -s - "$source_tree/CHANGELOG" || fail "changelog.gz is not the repository's CHANGELOG"
zcat "$changelog" >"$work/changelog"
top_version=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Source)" = "$(dpkg-deb --field "$deb" Source)" ] ||
  fail "the changelog's source is not the package's"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Maintainer)" = "$maintainer" ] ||
  fail "the changelog's newest entry is not signed by the package's maintainer"
package_version=$(dpkg-deb --field "$deb" Version)
[ "$top_version" = "$package_version" ] ||
  fail "the changelog's newest version $top_version is not the package's $package_version"

# Debian's own checker: no error and no warning.
if command -v lintian >/dev/null; then
  lintian --info "$deb" >"$work/lintian.txt" 2>"$work/lintian.err" || true
  if grep -q '^[EW]: ' "$work/lintian.txt"; then
    cat "$work/lintian.txt"
    fail "lintian reports errors or warnings on the package"
  fi
  grep -qi 'error\|exception' "$work/lintian.err" && { cat "$work/lintian.err"; fail "lintian did not run through"; }
else
  echo "note: lintian is not installed; the package is not checked by Debian's rules"
fi
# With QF_KEEP_DEB set (CI), the package checked here is kept there: CI installs it on the other
# Debian release instead of building the same release tree a second time.
if [ -n "${QF_KEEP_DEB:-}" ]; then
  mkdir -p "$QF_KEEP_DEB"
  rm -f "$QF_KEEP_DEB"/*.deb
  cp "$deb" "$QF_KEEP_DEB/"
fi
echo "The README's release build installs a tool that works, and its Debian package too."
