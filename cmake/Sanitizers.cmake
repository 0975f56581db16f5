# Sanitizer and fuzzer flags, applied to the whole build so that libraries and tests agree.
# HALVARD_FUZZ builds the libFuzzer targets inside an AddressSanitizer build (clang only): the
# test programs and the fuzzers of CI's asan and fuzz stages then share one build folder.
if(HALVARD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "HALVARD_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  if(HALVARD_SANITIZE STREQUAL "")
    set(HALVARD_SANITIZE address CACHE STRING "" FORCE)
  elseif(NOT HALVARD_SANITIZE STREQUAL "address")
    message(FATAL_ERROR "HALVARD_FUZZ builds with HALVARD_SANITIZE 'address' only")
  endif()
  # Coverage for the fuzzers everywhere; programs without libFuzzer get the sanitizer runtime's
  # empty coverage hooks.
  add_compile_options(-fsanitize=fuzzer-no-link)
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
