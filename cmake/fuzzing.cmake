# libFuzzer targets under ASan and UBSan (clang only): everything is built with coverage
# instrumentation so the fuzzer sees the readers' branches.
option(KVARNLO_FUZZ "Build the libFuzzer targets in fuzz/ (needs clang)" OFF)
if(KVARNLO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KVARNLO_FUZZ needs clang (CXX=clang++-14)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
