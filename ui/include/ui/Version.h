// The program's version, named once: the version resource (ui/Quillfen.rc), the release bundle
// (scripts/package.sh), quillfen-extract --version and its Debian package all take it from here.
// The window's caption does not: it keeps the name the program was made with.
#pragma once

// Plain #defines only: windres preprocesses this file too, and the bundle maker
// (scripts/make-bundle.py) and the build (CMakeLists.txt) read the numbers from these lines.
// Releases count on in the third number.
#define QUILLFEN_VERSION_MAJOR 1
#define QUILLFEN_VERSION_MINOR 1
#define QUILLFEN_VERSION_PATCH 3
#define QUILLFEN_VERSION_BUILD 0

#define QUILLFEN_STRINGIZE_(x) #x
#define QUILLFEN_STRINGIZE(x) QUILLFEN_STRINGIZE_(x)

// "1.1.3": the release's version, as the bundle's name, the tools' --version and the version
// resource's product version give it.
#define QUILLFEN_VERSION_TEXT                  \
    QUILLFEN_STRINGIZE(QUILLFEN_VERSION_MAJOR) \
    "." QUILLFEN_STRINGIZE(QUILLFEN_VERSION_MINOR) "." QUILLFEN_STRINGIZE(QUILLFEN_VERSION_PATCH)
// "1.1.3.0": the four numbers of the version resource's file version.
#define QUILLFEN_VERSION_FULL_TEXT QUILLFEN_VERSION_TEXT "." QUILLFEN_STRINGIZE(QUILLFEN_VERSION_BUILD)
