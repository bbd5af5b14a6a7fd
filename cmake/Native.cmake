# SPDX-License-Identifier: MIT
# The native build: the portable setup reader, the quillfen-extract tool, their tests and the
# fuzzer. Tests and fuzzer run under AddressSanitizer and UndefinedBehaviorSanitizer; a tree
# configured with QF_THREAD_SANITIZER (CMakePresets.json: native-tsan) builds instead the tests
# of the reader's threads under ThreadSanitizer.
option(QF_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" ON)
option(QF_THREAD_SANITIZER "Build with ThreadSanitizer, only the tests of the reader's threads" OFF)
if(QF_SANITIZE AND QF_THREAD_SANITIZER)
  message(FATAL_ERROR "ThreadSanitizer does not go with the address sanitizer: set QF_SANITIZE=OFF")
endif()
if(QF_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # The fuzzers see coverage only in code built with it: instrument the reader they drive too
  # (the sanitizer runtime supplies the hooks to the programs that are not fuzzers).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
endif()
if(QF_THREAD_SANITIZER)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

add_subdirectory(setupreader)
add_subdirectory(package)
if(NOT QF_THREAD_SANITIZER)  # the tests run there do not start the tool
  add_subdirectory(tool)
endif()

include(CTest)
if(BUILD_TESTING)
  add_subdirectory(tests/fixtures)
  add_subdirectory(tests/setupreader)
  if(NOT QF_THREAD_SANITIZER)
    add_subdirectory(tests/package)
    add_subdirectory(tests/tool)
    add_subdirectory(bench)
  endif()
endif()
