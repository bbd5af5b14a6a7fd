# SPDX-License-Identifier: MIT
# Installing and packaging the Linux quillfen-extract, included from tool/CMakeLists.txt (so that
# the current folders are the tool's) in the native trees.
# cmake --install <tree> --prefix <folder>: the tool in bin/; its manual page, gzip-compressed
# as man and Debian expect it, in share/man/man1; the licence as a Debian copyright file and the
# changelog in share/doc/quillfen-extract; the bash completion where bash-completion looks for
# it by the command's name.
include(GNUInstallDirs)
set(package_docs ${CMAKE_CURRENT_BINARY_DIR}/package-docs)
file(MAKE_DIRECTORY ${package_docs})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE
             ${PROJECT_SOURCE_DIR}/CHANGELOG)
# -n leaves the name and time out of the gzip header, so that the same text gives the same bytes.
# The page is the one made above, at configure time like this.
foreach(pair "${QF_EXTRACT_MANUAL_PAGE};quillfen-extract.1.gz" "${PROJECT_SOURCE_DIR}/CHANGELOG;changelog.gz")
  list(GET pair 0 source)
  list(GET pair 1 compressed)
  execute_process(COMMAND gzip -9 -n -c ${source} OUTPUT_FILE ${package_docs}/${compressed}
                  RESULT_VARIABLE gzip_result)
  if(NOT gzip_result EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${source}")
  endif()
endforeach()

# The copyright file in Debian's machine-readable format, made from LICENSE: its copyright line
# and, indented with " ." for its blank lines, the text after it. The format's short name for
# this text is Expat: it asks for that name over "MIT", which several licences go by.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
if(NOT license MATCHES "^MIT License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE is not the MIT licence with one copyright line")
endif()
set(license_copyright ${CMAKE_MATCH_1})
string(REPLACE "\n\n" "\n.\n" license_text "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " license_text " ${license_text}")
file(WRITE ${package_docs}/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: Quillfen\n"
     "\n"
     "Files: *\n"
     "Copyright: ${license_copyright}\n"
     "License: Expat\n"
     "${license_text}\n")

install(TARGETS quillfen-extract RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${package_docs}/quillfen-extract.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${package_docs}/copyright ${package_docs}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quillfen-extract)
install(FILES ${PROJECT_SOURCE_DIR}/tool/bash-completion/quillfen-extract
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)

# cpack -G DEB in the release tree (scripts/build-release.sh --deb): the same files below /usr,
# depending on the packages of the shared libraries the tool links (the system's zlib,
# libdeflate and OpenSSL's libcrypto), as dpkg-shlibdeps finds them. lintian checks it by Debian's rules: the
# maintainer with an address (at the domain of the maker's site, which the window links to), a
# synopsis that is no sentence and starts with no article, description lines below 80 columns.
set(CPACK_PACKAGE_NAME quillfen-extract)
set(CPACK_PACKAGE_VERSION ${QUILLFEN_VERSION_TEXT})
# The source named as the changelog names it: the project, of which this package is the tool.
set(CPACK_DEBIAN_PACKAGE_SOURCE quillfen)
set(CPACK_PACKAGE_VENDOR Norveth)
set(CPACK_PACKAGE_CONTACT "Norveth <quillfen@norveth.example>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.norveth.example/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "extract the flash package from an HTC RUU or InstallShield cabinet")
set(CPACK_PACKAGE_DESCRIPTION
    "quillfen-extract reads an HTC RUU (an InstallShield setup launcher .exe) or an
InstallShield cabinet without running anything, and extracts the flash package
rom.zip (or rom_01.zip and rom_02.zip) from it. It also lists or extracts every
file of the setup, and prints what the flash package is for (model, CIDs,
version) from its android-info.txt.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
