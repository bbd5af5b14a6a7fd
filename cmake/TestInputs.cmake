# What the tests of either tree take from beside the project: the real installers, read as
# samples and never run, and the system's python3 (below the system prefix, not the first on
# PATH: a test's environment is not the user's shell), which runs the checks written in Python
# and the zip writer.
get_filename_component(QF_SAMPLES_DIR ${PROJECT_SOURCE_DIR}/../shared/samples/installers ABSOLUTE)
find_program(QF_PYTHON3 python3 NO_CMAKE_ENVIRONMENT_PATH NO_SYSTEM_ENVIRONMENT_PATH REQUIRED)
