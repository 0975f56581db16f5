# Sanitizer and fuzzer flags, applied to the whole build so that libraries and tests agree.
# HALVARD_FUZZ builds the libFuzzer targets inside an AddressSanitizer build (clang only): the
# test programs and the fuzzers of CI's asan and fuzz stages then share one build folder.
set(HALVARD_FUZZ_COVERAGE "")
if(HALVARD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "HALVARD_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  if(HALVARD_SANITIZE STREQUAL "")
    set(HALVARD_SANITIZE address CACHE STRING "" FORCE)
  elseif(NOT HALVARD_SANITIZE STREQUAL "address")
    message(FATAL_ERROR "HALVARD_FUZZ builds with HALVARD_SANITIZE 'address' only")
  endif()
  # Coverage for the fuzzers in the libraries and the fuzz entry points (halvard_add_library,
  # halvard_add_fuzzer): the code a fuzzer explores. The test programs' own sources go without it
  # (it cost them about a fifth of their compile time); programs without libFuzzer get the
  # sanitizer runtime's empty coverage hooks.
  set(HALVARD_FUZZ_COVERAGE -fsanitize=fuzzer-no-link)
endif()

if(HALVARD_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(HALVARD_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT HALVARD_SANITIZE STREQUAL "")
  message(FATAL_ERROR "HALVARD_SANITIZE must be empty, 'address' or 'thread'")
endif()
