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

# The compile and link options below, for a build tool that must run without them.
set(HALVARD_SANITIZER_OPTIONS_REGEX "^-f(no-)?sanitize|^-shared-libsan$|tsan_preinit\\.o")

if(HALVARD_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(HALVARD_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # The test kit replaces operator new(nothrow) (tests/support/FailingAllocation.cpp). clang links
  # its ThreadSanitizer runtime statically by default, and that runtime defines the operator in the
  # program itself; the shared runtime (gcc's only form) leaves the program's own definition first.
  # clang's driver neither records where that runtime lives nor starts it before the libraries'
  # constructors, as gcc's does: the programs get a run path to it and an early start of it.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=libclang_rt.tsan-x86_64.so
                    OUTPUT_VARIABLE tsan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${tsan_runtime}" OR NOT EXISTS "${tsan_runtime}")
      message(FATAL_ERROR "clang's shared ThreadSanitizer runtime was not found")
    endif()
    get_filename_component(tsan_runtime_dir "${tsan_runtime}" DIRECTORY)
    # A prebuilt object, not a target: it goes into every program's link line, and no target could
    # be made a dependency of them all.
    set(tsan_preinit "${CMAKE_BINARY_DIR}/tsan_preinit.o")
    execute_process(COMMAND "${CMAKE_C_COMPILER}" -c "${CMAKE_CURRENT_LIST_DIR}/sanitizers/tsan_preinit.c"
                            -o "${tsan_preinit}" RESULT_VARIABLE preinit_failed)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/sanitizers/tsan_preinit.c")
    if(preinit_failed)
      message(FATAL_ERROR "could not compile cmake/sanitizers/tsan_preinit.c")
    endif()
    add_link_options(-shared-libsan "LINKER:-rpath,${tsan_runtime_dir}"
                     "$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${tsan_preinit}>")
  endif()
elseif(NOT HALVARD_SANITIZE STREQUAL "")
  message(FATAL_ERROR "HALVARD_SANITIZE must be empty, 'address' or 'thread'")
endif()
