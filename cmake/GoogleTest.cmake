# SPDX-License-Identifier: MIT
# GoogleTest, built from its source inside each tree so that the cross build gets it compiled for
# Windows (Debian's googletest package puts the source below the system prefix, src/googletest).
# include(GoogleTest) keeps the path of its discovery script in the including directory's scope,
# so every directory that discovers tests runs it (otherwise its tests would name no script and be
# found only when another directory's, read first, happened to define the discovery); GoogleTest's
# own tree is added once.
include(GoogleTest)
include_guard(GLOBAL)
find_path(QF_GOOGLETEST_SOURCE NAMES googletest/CMakeLists.txt PATH_SUFFIXES src/googletest
          NO_CMAKE_FIND_ROOT_PATH REQUIRED DOC "GoogleTest's source tree")
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${QF_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
