# SPDX-License-Identifier: MIT
# libdeflate, which inflates the cabinet's blocks. Natively the system's (Debian: libdeflate-dev).
# For the .exe, Debian has no mingw-w64 build of it: scripts/setup-debian.sh fetches Debian's own
# source package (apt-get source) into QF_LIBDEFLATE_SOURCE, and it is built here as a static
# library with the project's toolchain, so that the .exe still needs nothing but Windows.
include_guard(GLOBAL)
if(WIN32)
  set(QF_LIBDEFLATE_SOURCE ${CMAKE_BINARY_DIR}/libdeflate CACHE PATH
      "Where scripts/setup-debian.sh unpacked Debian's source package of libdeflate")
  # apt-get source unpacks into a folder named by the upstream version: libdeflate-1.14.
  file(GLOB qf_libdeflate_trees LIST_DIRECTORIES true ${QF_LIBDEFLATE_SOURCE}/libdeflate-*/lib)
  set(qf_libdeflate_lib "")
  if(qf_libdeflate_trees)
    list(SORT qf_libdeflate_trees COMPARE NATURAL ORDER DESCENDING)
    list(GET qf_libdeflate_trees 0 qf_libdeflate_lib)
  endif()
  if(NOT EXISTS "${qf_libdeflate_lib}/deflate_decompress.c")
    message(FATAL_ERROR "No source of libdeflate in ${QF_LIBDEFLATE_SOURCE}: the .exe inflates with a static "
                        "libdeflate built from Debian's source package. Run scripts/setup-debian.sh, which "
                        "fetches it with apt-get source, or set QF_LIBDEFLATE_SOURCE to a folder holding an "
                        "unpacked libdeflate-<version>.")
  endif()
  get_filename_component(qf_libdeflate_root ${qf_libdeflate_lib} DIRECTORY)
  message(STATUS "libdeflate for the .exe from ${qf_libdeflate_root}")
  # The decompressor alone, as libdeflate's own Makefile lists it (with the CPU feature check that
  # picks its BMI2 path at run time).
  file(GLOB qf_libdeflate_cpu ${qf_libdeflate_lib}/*/cpu_features.c)
  add_library(qf_libdeflate STATIC ${qf_libdeflate_lib}/deflate_decompress.c ${qf_libdeflate_lib}/utils.c
                                   ${qf_libdeflate_cpu})
  target_include_directories(qf_libdeflate SYSTEM PUBLIC ${qf_libdeflate_root})
  target_compile_options(qf_libdeflate PRIVATE -O2 -fvisibility=hidden -w)
  set_target_properties(qf_libdeflate PROPERTIES C_STANDARD 99)
  add_library(Libdeflate::Libdeflate ALIAS qf_libdeflate)
else()
  find_path(QF_LIBDEFLATE_INCLUDE libdeflate.h REQUIRED DOC "libdeflate's header (Debian: libdeflate-dev)")
  find_library(QF_LIBDEFLATE_LIBRARY deflate REQUIRED DOC "libdeflate (Debian: libdeflate-dev)")
  add_library(Libdeflate::Libdeflate UNKNOWN IMPORTED)
  set_target_properties(Libdeflate::Libdeflate PROPERTIES IMPORTED_LOCATION ${QF_LIBDEFLATE_LIBRARY}
                                                          INTERFACE_INCLUDE_DIRECTORIES ${QF_LIBDEFLATE_INCLUDE})
endif()
