# SPDX-License-Identifier: MIT
# The native tree's test programs and fuzzers, one way for each of tests/setupreader, tests/package
# and tests/tool.
include(${PROJECT_SOURCE_DIR}/cmake/GoogleTest.cmake)  # in every including directory: see there
include_guard(GLOBAL)
include(${PROJECT_SOURCE_DIR}/cmake/TestInputs.cmake)

# A GoogleTest program from <name>.cpp in the calling folder, its tests found by CTest; further
# arguments are libraries it links besides the fixtures. The tests that run the tool find it by
# QF_TOOL_PATH, those that read the real installers beside the project by QF_SAMPLES_DIR.
function(qf_native_test name)
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE qf_fixtures gtest_main quillfen_target_options ${ARGN})
  target_compile_definitions(${name} PRIVATE QF_SAMPLES_DIR="${QF_SAMPLES_DIR}")
  if(TARGET quillfen-extract)
    target_compile_definitions(${name} PRIVATE QF_TOOL_PATH="$<TARGET_FILE:quillfen-extract>")
    add_dependencies(${name} quillfen-extract)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 300)
endfunction()

# A libFuzzer target (clang only) from <name>.cpp in the calling folder, run by CTest for
# `seconds`: its new inputs go to a corpus folder in the build tree; it starts from the seeds it
# writes itself and from the checked-in corpus in the calling folder's corpus/<name>/.
function(qf_fuzz_test name seconds timeout)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE qf_fixtures quillfen_target_options)
  # libFuzzer adds what it finds to the first folder only: the checked-in corpus stays as it is.
  add_test(NAME ${name} COMMAND ${name} -max_total_time=${seconds} -timeout=10
           ${CMAKE_CURRENT_BINARY_DIR}/${name}Corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout})
endfunction()
