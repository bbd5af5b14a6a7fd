# The native build: the portable setup reader, the quillfen-extract tool, their tests and the
# fuzzer. Tests and fuzzer run under AddressSanitizer and UndefinedBehaviorSanitizer.
option(QF_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" ON)
if(QF_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # The fuzzers see coverage only in code built with it: instrument the reader they drive too
  # (the sanitizer runtime supplies the hooks to the programs that are not fuzzers).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
endif()

add_subdirectory(setupreader)
add_subdirectory(tool)

include(CTest)
if(BUILD_TESTING)
  add_subdirectory(tests/fixtures)
  add_subdirectory(tests/setupreader)
  add_subdirectory(bench)
endif()
