// The program's version, named once: the window caption, the version resource (ui/Quillfen.rc)
// and the release bundle (scripts/package.sh) all take it from here.
#pragma once

// Plain #defines only: windres preprocesses this file too, and the bundle maker
// (scripts/make-bundle.py) reads the numbers from these lines.
#define QUILLFEN_VERSION_MAJOR 1
#define QUILLFEN_VERSION_MINOR 2
#define QUILLFEN_VERSION_PATCH 0
#define QUILLFEN_VERSION_BUILD 0

#define QUILLFEN_STRINGIZE_(x) #x
#define QUILLFEN_STRINGIZE(x) QUILLFEN_STRINGIZE_(x)

// "1.2": what the caption shows after its "V" and what the bundle's name carries.
#define QUILLFEN_VERSION_TEXT QUILLFEN_STRINGIZE(QUILLFEN_VERSION_MAJOR) "." QUILLFEN_STRINGIZE(QUILLFEN_VERSION_MINOR)
// "1.2.0.0": the four numbers of the version resource's file version.
#define QUILLFEN_VERSION_FULL_TEXT \
    QUILLFEN_VERSION_TEXT          \
    "." QUILLFEN_STRINGIZE(QUILLFEN_VERSION_PATCH) "." QUILLFEN_STRINGIZE(QUILLFEN_VERSION_BUILD)
