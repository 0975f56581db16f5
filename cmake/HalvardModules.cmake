# Helpers that keep every module's CMakeLists.txt a few lines long.
#
#   halvard_add_library(<name> [QT] [HEADER_ONLY] [DEPS <targets...>] [PRIVATE_DEPS <targets...>])
#       One static library from the *.c/*.cpp files of the current folder (not its subfolders),
#       with QT also its *.qrc resource lists (a static library's resources are registered with
#       Q_INIT_RESOURCE before their first use). Its include root is the deliverable folder above
#       it (libs/, sdk/, halvard/, ...), so code includes "KLIB/klib_base.h" style paths.
#       HEADER_ONLY makes an interface library of the folder's headers (interfaces that several
#       modules share), whose DEPS pass on to every module that links it.
#
#   halvard_add_gtest(<name> [GLOB] [SOURCES <files...>] [LIBS <targets...>] [NETNS] [QT]
#                     [LABELS <labels...>] [TIMEOUT <s>])
#       One GoogleTest executable registered with CTest test by test. GLOB takes every *.cpp of the
#       current folder. NETNS runs the whole executable inside a private network namespace with
#       only loopback up (for tests that bind fixed ports or send broadcasts). Label "sanitize"
#       puts the tests into the AddressSanitizer run of CI, label "tsan" into the ThreadSanitizer run.
#
#   halvard_add_fuzzer(<name> SOURCE <file> [LIBS <targets...>] CORPUS <dir>)
#       A libFuzzer target (HALVARD_FUZZ builds) and, in every build, a replay test that runs the
#       seed corpus through the same entry point.

set_property(GLOBAL PROPERTY HALVARD_SANITIZE_TARGETS "")
set_property(GLOBAL PROPERTY HALVARD_TSAN_TARGETS "")
set_property(GLOBAL PROPERTY HALVARD_FUZZ_TARGETS "")

function(_halvard_include_root out)
  file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REGEX REPLACE "/.*" "" top "${rel}")
  set(${out} "${CMAKE_SOURCE_DIR}/${top}" PARENT_SCOPE)
endfunction()

function(halvard_add_library name)
  cmake_parse_arguments(ARG "QT;HEADER_ONLY" "" "DEPS;PRIVATE_DEPS;SOURCES" ${ARGN})
  _halvard_include_root(root)
  if(ARG_HEADER_ONLY)
    file(GLOB headers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    add_library(${name} INTERFACE ${headers})
    target_include_directories(${name} INTERFACE "${root}")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS
         "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  endif()
  file(GLOB headers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  if(ARG_QT)
    file(GLOB resources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.qrc")
    list(APPEND sources ${resources})
  endif()
  add_library(${name} STATIC ${sources} ${headers})
  target_include_directories(${name} PUBLIC "${root}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON AUTOUIC ON)
  endif()
endfunction()

function(halvard_add_gtest name)
  cmake_parse_arguments(ARG "GLOB;NETNS;QT" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  set(sources ${ARG_SOURCES})
  if(ARG_GLOB)
    file(GLOB globbed CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    list(APPEND sources ${globbed})
  endif()
  add_executable(${name} ${sources})
  if(ARG_NETNS)
    target_link_libraries(${name} PRIVATE halvard_test_netns_main)
  else()
    target_link_libraries(${name} PRIVATE GTest::gmock GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE halvard_test_support ${ARG_LIBS})
  target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON AUTOUIC ON)
  endif()
  set(timeout 60)
  if(ARG_TIMEOUT)
    set(timeout ${ARG_TIMEOUT})
  endif()
  set(labels ${ARG_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  # Discovered tests take one label text: ctest -L matches it as a regular expression, so
  # "unit+sanitize" is selected by both -L unit and -L sanitize.
  string(REPLACE ";" "+" label_text "${labels}")
  if(HALVARD_SANITIZE)
    # Sanitized processes start slowly: run each test program once as a whole.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 900 LABELS "${label_text}"
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  else()
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 30
      PROPERTIES
        TIMEOUT ${timeout}
        LABELS "${label_text}"
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
  if("sanitize" IN_LIST labels)
    set_property(GLOBAL APPEND PROPERTY HALVARD_SANITIZE_TARGETS ${name})
  endif()
  if("tsan" IN_LIST labels)
    set_property(GLOBAL APPEND PROPERTY HALVARD_TSAN_TARGETS ${name})
  endif()
endfunction()

function(halvard_add_fuzzer name)
  cmake_parse_arguments(ARG "" "SOURCE;CORPUS" "LIBS" ${ARGN})
  if(HALVARD_FUZZ)
    add_executable(${name} ${ARG_SOURCE})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin-fuzz")
    set_property(GLOBAL APPEND PROPERTY HALVARD_FUZZ_TARGETS ${name})
    set_property(GLOBAL APPEND PROPERTY HALVARD_FUZZ_CORPORA "${name}=${ARG_CORPUS}")
  elseif(HALVARD_BUILD_TESTS)
    add_executable(${name}_replay ${ARG_SOURCE} "${CMAKE_SOURCE_DIR}/tests/fuzz/replay_main.cpp")
    target_link_libraries(${name}_replay PRIVATE ${ARG_LIBS})
    add_test(NAME fuzz_replay.${name} COMMAND ${name}_replay "${ARG_CORPUS}")
    set_tests_properties(fuzz_replay.${name} PROPERTIES TIMEOUT 120 LABELS "unit+sanitize+fuzz_replay")
    set_property(GLOBAL APPEND PROPERTY HALVARD_SANITIZE_TARGETS ${name}_replay)
  endif()
endfunction()

# Called once at the end of the top-level list: aggregate targets that CI builds in the
# sanitizer and fuzzer build folders, and the list of fuzzers with their corpora.
function(halvard_finish_aggregate_targets)
  get_property(asan GLOBAL PROPERTY HALVARD_SANITIZE_TARGETS)
  get_property(tsan GLOBAL PROPERTY HALVARD_TSAN_TARGETS)
  get_property(fuzz GLOBAL PROPERTY HALVARD_FUZZ_TARGETS)
  get_property(corpora GLOBAL PROPERTY HALVARD_FUZZ_CORPORA)
  add_custom_target(sanitize_tests)
  add_custom_target(tsan_tests)
  add_custom_target(fuzzers)
  if(asan)
    add_dependencies(sanitize_tests ${asan})
  endif()
  if(tsan)
    add_dependencies(tsan_tests ${tsan})
  endif()
  if(fuzz)
    add_dependencies(fuzzers ${fuzz})
  endif()
  string(REPLACE ";" "\n" corpora_lines "${corpora}")
  file(WRITE "${CMAKE_BINARY_DIR}/fuzzers.txt" "${corpora_lines}\n")
endfunction()

# Adds every immediate subfolder that has a CMakeLists.txt, in name order, so that a new module
# needs no edit of its parent's list.
function(halvard_add_subdirectories)  # [folders to leave out]
  file(GLOB lists CONFIGURE_DEPENDS RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}"
       "${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt")
  list(SORT lists)
  foreach(list_file ${lists})
    get_filename_component(dir "${list_file}" DIRECTORY)
    if(NOT dir IN_LIST ARGN)
      add_subdirectory("${dir}")
    endif()
  endforeach()
endfunction()
