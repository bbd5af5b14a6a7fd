# SPDX-License-Identifier: MIT
# What the tests of either tree take from beside the project: the real installers, read as
# samples and never run, and the system's python3 (below the system prefix, not the first on
# PATH: a test's environment is not the user's shell), which runs the checks written in Python
# and the zip writer.
# Cached, so that every test directory sees it, also those that include this file after the
# include guard of cmake/NativeTests.cmake has let it run once.
get_filename_component(samples ${PROJECT_SOURCE_DIR}/../shared/samples/installers ABSOLUTE)
set(QF_SAMPLES_DIR ${samples} CACHE INTERNAL "the real installers beside the project")
find_program(QF_PYTHON3 python3 NO_CMAKE_ENVIRONMENT_PATH NO_SYSTEM_ENVIRONMENT_PATH REQUIRED)
