#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the build and the tests need on Debian 12 or 13, and nothing when it is all there.
set -euo pipefail

# fonts-wine brings Marlett, which draws the title-bar buttons of Wine's own window frames.
# openbox is the window manager that the keyboard tests start on the display for a while.
# The native build of the portable setup reader wants g++, zlib and OpenSSL's MD5, clang for its
# fuzzer (with libclang-rt-dev, which names no version: the runtime of the release's own clang),
# Debian's unshield as an independent check of the test cabinets, and python3, whose zipfile
# writes the package zips the details are read from; the .exe links zlib built for mingw-w64.
# A Wine test makes Japanese and Chinese locales of its own with localedef (package locales) to
# start the Windows tool in their code pages. dpkg-dev's dpkg-shlibdeps gives the Debian package
# of the release build its dependencies (and dpkg-source unpacks libdeflate's source package,
# below), and lintian checks that package by Debian's rules. bash-completion runs the tool's
# completion in its test as it runs it for users. clang-format-19 checks the code's format against
# .clang-format, over the files git tracks (one version on both releases: check-format.sh says
# why). libdeflate inflates the cabinet's blocks: natively Debian's libdeflate-dev; for the .exe
# Debian's source package, fetched last.
packages=(g++-mingw-w64-i686-posix wine wine32:i386 xvfb xdotool fonts-wqy-microhei fonts-wine
          cmake make googletest imagemagick gir1.2-gtk-3.0 python3-gi openbox
          libz-mingw-w64-dev g++ zlib1g-dev libssl-dev libdeflate-dev clang libclang-rt-dev unshield
          locales dpkg-dev lintian bash-completion python3 clang-format-19 git)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

"$(dirname "$0")/fetch-libdeflate.sh"
