# Helpers that keep every module's CMakeLists.txt a few lines long.
#
#   halvard_add_library(<name> [QT] [PROFILES] [HEADER_ONLY] [NO_UNITY] [DEPS <targets...>] [PRIVATE_DEPS <targets...>])
#       One static library from the *.c/*.cpp files of the current folder (not its subfolders),
#       with QT also its *.qrc resource lists (a static library's resources are registered with
#       Q_INIT_RESOURCE before their first use). Its include root is the deliverable folder above
#       it (libs/, sdk/, halvard/, ...), so code includes "KLIB/klib_base.h" style paths.
#       PROFILES builds the folder twice from the same files, once per program profile:
#       <name> with HALVARD_PROFILE_HALVARD=1 (linked by Halvard) and <name>_reflasher with
#       HALVARD_PROFILE_REFLASHER=1 (linked by Reflasher); the definition is public, so headers
#       and tests see the profile too. DEPS and PRIVATE_DEPS then name profile libraries, and each
#       build links the same profile's build of them.
#       HEADER_ONLY makes an interface library of the folder's headers (interfaces that several
#       modules share), whose DEPS pass on to every module that links it.
#       REFLASHER_ONLY builds only <name>_reflasher (code the Halvard build does not carry); DEPS
#       then name profile libraries as for PROFILES. With HALVARD_UNITY_LIBS the sources compile
#       as a unity build (a few files per compiler run); NO_UNITY compiles them one by one.
#
#   halvard_add_gtest(<name> [GLOB] [SOURCES <files...>] [LIBS <targets...>] [NETNS] [PIDNS] [TEMP_HOME] [QT]
#                     [XVFB] [WINDOW_MANAGER] [PROFILES] [LABELS <labels...>] [TIMEOUT <s>]
#                     [DEFINITIONS <defs...>] [NO_UNITY])
#       One GoogleTest executable registered with CTest test by test. GLOB takes every *.cpp of the
#       current folder. PROFILES builds it twice, <name> against the LIBS as named and
#       <name>_reflasher against their _reflasher builds (its tests are named "reflasher.<test>"),
#       so that every test runs against both profiles. DEFINITIONS are compile definitions of
#       the test program. NETNS runs the whole executable inside a private network namespace with
#       only loopback up (for tests that bind fixed ports or send broadcasts). PIDNS runs it as the
#       first process of its own user, network and PID namespaces with its own /proc (for tests
#       that look for processes by name). TEMP_HOME runs each
#       test process with HOME and XDG_CONFIG_HOME in a fresh temporary folder, removed
#       afterwards (for code that keeps settings in the user's home). XVFB runs the program (its
#       test listing too) under tests/support/run-on-xvfb.sh, a virtual X server of its own, for
#       wxWidgets tests: GTK needs a display before anything else. WINDOW_MANAGER (with XVFB) puts
#       a window manager on that server (run-on-xvfb-with-window-manager.sh), for tests of how
#       windows are framed, placed and sized as on a desktop. With HALVARD_UNITY_TESTS the
#       sources compile as a unity build (a few files per compiler run); NO_UNITY compiles them one
#       by one, for files whose file-local names clash. Label "sanitize"
#       puts the tests into the AddressSanitizer run of CI, label "tsan" into the ThreadSanitizer run.
#       Label "realtime" marks programs whose cases mostly sleep on peers' real timers for many
#       seconds each: CI runs them in a ctest of their own beside the others (scripts/run-tests.sh).
#       Each sanitizer run builds only the programs of its labelled tests (targets sanitize_tests
#       and tsan_tests) and what they depend on (peers, tools); the main run builds everything.
#
#   halvard_add_fuzzer(<name> SOURCE <file> [LIBS <targets...>] CORPUS <dir>)
#       A libFuzzer target (HALVARD_FUZZ builds) and, in every build with tests, a replay test that
#       runs the seed corpus through the same entry point.

set_property(GLOBAL PROPERTY HALVARD_SANITIZE_TARGETS "")
set_property(GLOBAL PROPERTY HALVARD_TSAN_TARGETS "")
set_property(GLOBAL PROPERTY HALVARD_FUZZ_TARGETS "")
set_property(GLOBAL PROPERTY HALVARD_GTEST_PROGRAMS "")

function(_halvard_include_root out)
  file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REGEX REPLACE "/.*" "" top "${rel}")
  set(${out} "${CMAKE_SOURCE_DIR}/${top}" PARENT_SCOPE)
endfunction()

# The Reflasher profile's names of profile libraries: each name gets the suffix "_reflasher".
function(_halvard_reflasher_names out)
  set(names "")
  foreach(lib ${ARGN})
    list(APPEND names "${lib}_reflasher")
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

function(_halvard_add_one_library name sources headers deps private_deps qt no_unity)
  add_library(${name} STATIC ${sources} ${headers})
  target_compile_options(${name} PRIVATE ${HALVARD_FUZZ_COVERAGE})
  # HALVARD_UNITY_LIBS compiles the library's sources in batches of one compiler run each, like
  # the test programs: the headers (Qt's above all) are then parsed once per batch.
  # NO_UNITY for a library whose files cannot share one run (file-local names that clash).
  # gcc's -Wsubobject-linkage: see halvard_add_gtest.
  if(HALVARD_UNITY_LIBS AND NOT no_unity)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON)
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  _halvard_include_root(root)
  target_include_directories(${name} PUBLIC "${root}")
  target_link_libraries(${name} PUBLIC ${deps} PRIVATE ${private_deps})
  if(qt)
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON AUTOUIC ON)
    # A dialog's header holds its generated form class (ui_<Form>.h): users of the library
    # include that header too.
    target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/include")
  endif()
endfunction()

function(halvard_add_library name)
  cmake_parse_arguments(ARG "QT;PROFILES;HEADER_ONLY;REFLASHER_ONLY;NO_UNITY" "" "DEPS;PRIVATE_DEPS;SOURCES" ${ARGN})
  if(ARG_HEADER_ONLY)
    _halvard_include_root(root)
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
  if(ARG_REFLASHER_ONLY)
    _halvard_reflasher_names(deps ${ARG_DEPS})
    _halvard_reflasher_names(private_deps ${ARG_PRIVATE_DEPS})
    _halvard_add_one_library(${name}_reflasher "${sources}" "${headers}" "${deps}" "${private_deps}" "${ARG_QT}" "${ARG_NO_UNITY}")
    target_compile_definitions(${name}_reflasher PUBLIC HALVARD_PROFILE_REFLASHER=1)
    return()
  endif()
  _halvard_add_one_library(${name} "${sources}" "${headers}" "${ARG_DEPS}" "${ARG_PRIVATE_DEPS}" "${ARG_QT}" "${ARG_NO_UNITY}")
  if(ARG_PROFILES)
    target_compile_definitions(${name} PUBLIC HALVARD_PROFILE_HALVARD=1)
    _halvard_reflasher_names(deps ${ARG_DEPS})
    _halvard_reflasher_names(private_deps ${ARG_PRIVATE_DEPS})
    _halvard_add_one_library(${name}_reflasher "${sources}" "${headers}" "${deps}" "${private_deps}" "${ARG_QT}" "${ARG_NO_UNITY}")
    target_compile_definitions(${name}_reflasher PUBLIC HALVARD_PROFILE_REFLASHER=1)
  endif()
endfunction()

function(halvard_add_gtest name)
  cmake_parse_arguments(ARG "GLOB;NETNS;PIDNS;TEMP_HOME;QT;XVFB;WINDOW_MANAGER;PROFILES;NO_UNITY" "TIMEOUT;TEST_PREFIX"
                        "SOURCES;LIBS;LABELS;DEFINITIONS" ${ARGN})
  set(sources ${ARG_SOURCES})
  if(ARG_GLOB)
    file(GLOB globbed CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    list(APPEND sources ${globbed})
  endif()
  if(ARG_PROFILES)
    set(common "")
    foreach(flag NETNS PIDNS TEMP_HOME QT XVFB WINDOW_MANAGER NO_UNITY)
      if(ARG_${flag})
        list(APPEND common ${flag})
      endif()
    endforeach()
    if(ARG_TIMEOUT)
      list(APPEND common TIMEOUT ${ARG_TIMEOUT})
    endif()
    list(APPEND common LABELS ${ARG_LABELS} DEFINITIONS ${ARG_DEFINITIONS})
    _halvard_reflasher_names(libs ${ARG_LIBS})
    halvard_add_gtest(${name} SOURCES ${sources} LIBS ${ARG_LIBS} ${common})
    halvard_add_gtest(${name}_reflasher SOURCES ${sources} LIBS ${libs} ${common} TEST_PREFIX reflasher.)
    return()
  endif()
  add_executable(${name} ${sources})
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  if(ARG_PIDNS)
    target_link_libraries(${name} PRIVATE halvard_test_pidns_main)
  elseif(ARG_NETNS AND ARG_TEMP_HOME)
    target_link_libraries(${name} PRIVATE halvard_test_netns_home_main)
  elseif(ARG_NETNS)
    target_link_libraries(${name} PRIVATE halvard_test_netns_main)
  elseif(ARG_TEMP_HOME)
    target_link_libraries(${name} PRIVATE halvard_test_home_main)
  else()
    target_link_libraries(${name} PRIVATE halvard_test_plain_main)
  endif()
  target_link_libraries(${name} PRIVATE halvard_test_support ${ARG_LIBS})
  target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
  # HALVARD_UNITY_TESTS compiles the test sources in batches of one compiler run each:
  # GoogleTest's headers and templates are then compiled once per batch instead of once per file,
  # which about halves the compile time of the tests. NO_UNITY for a program whose files cannot
  # share one run. gcc takes every file of a batch for a header and warns of a test class whose
  # fixture lives in the file's anonymous namespace (-Wsubobject-linkage), which is no fault in a
  # file compiled once.
  if(HALVARD_UNITY_TESTS AND NOT ARG_NO_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON)
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON AUTOUIC ON)
  endif()
  if(ARG_XVFB AND ARG_WINDOW_MANAGER)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
                                             "${CMAKE_SOURCE_DIR}/tests/support/run-on-xvfb-with-window-manager.sh")
  elseif(ARG_XVFB)
    # gtest_discover_tests and add_test put the target's emulator in front of the program.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/tests/support/run-on-xvfb.sh")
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
  # The test program's own sources at -O0: they are about a third of the build, -O1 costs them
  # 30 to 80 per cent more compile time (sanitizer instrumentation about doubles it), and the code
  # under test (the libraries) keeps -O2 in the main build, with the warnings that need the
  # optimizer (the tsan build compiles everything at -O0).
  target_compile_options(${name} PRIVATE -O0)
  if(NOT HALVARD_SANITIZE AND ((HALVARD_SANITIZED_ELSEWHERE AND "sanitize" IN_LIST labels)
                                OR (HALVARD_TSAN_ELSEWHERE AND "tsan" IN_LIST labels)))
    # CI's sanitizer stages build and run this program under AddressSanitizer and
    # UndefinedBehaviorSanitizer (label sanitize) or ThreadSanitizer with clang and warnings as
    # errors (label tsan); building it here too would only repeat it without the checks.
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  # The test name check (scripts/check-test-names.py) lists the programs this build runs: in a
  # sanitizer build only those its CI stage builds and runs (sanitize_tests, tsan_tests).
  if(NOT HALVARD_SANITIZE OR (HALVARD_SANITIZE STREQUAL "address" AND "sanitize" IN_LIST labels)
     OR (HALVARD_SANITIZE STREQUAL "thread" AND "tsan" IN_LIST labels))
    get_target_property(emulator ${name} CROSSCOMPILING_EMULATOR)
    if(NOT emulator)
      set(emulator "")
    endif()
    set_property(GLOBAL APPEND PROPERTY HALVARD_GTEST_PROGRAMS "${emulator}\t$<TARGET_FILE:${name}>")
  endif()
  if(HALVARD_SANITIZE OR (NOT HALVARD_CTEST_PER_CASE AND "sanitize" IN_LIST labels))
    # Sanitized processes start slowly: run each test program once as a whole. CI does the same
    # in its main stage for the programs the sanitizer stage already runs whole (one process per
    # case cost about a tenth of a second each, some 5,000 times); a case is then picked with
    # --gtest_filter.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 900 LABELS "${label_text}"
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  else()
    gtest_discover_tests(${name}
      TEST_PREFIX "${ARG_TEST_PREFIX}"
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
  # The replay program is labelled sanitize: see HALVARD_SANITIZED_ELSEWHERE.
  set(replay OFF)
  if(HALVARD_BUILD_TESTS AND NOT (HALVARD_SANITIZED_ELSEWHERE AND NOT HALVARD_SANITIZE))
    set(replay ON)
  endif()
  if(NOT HALVARD_FUZZ AND NOT replay)
    return()
  endif()
  # The entry point is compiled once for the fuzzer and the replay program.
  add_library(${name}_entry OBJECT ${ARG_SOURCE})
  target_compile_options(${name}_entry PRIVATE ${HALVARD_FUZZ_COVERAGE})
  target_link_libraries(${name}_entry PUBLIC ${ARG_LIBS})
  if(HALVARD_FUZZ)
    add_executable(${name} $<TARGET_OBJECTS:${name}_entry>)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin-fuzz")
    set_property(GLOBAL APPEND PROPERTY HALVARD_FUZZ_TARGETS ${name})
    set_property(GLOBAL APPEND PROPERTY HALVARD_FUZZ_CORPORA "${name}=${ARG_CORPUS}")
  endif()
  if(replay)
    add_executable(${name}_replay $<TARGET_OBJECTS:${name}_entry>)
    target_link_libraries(${name}_replay PRIVATE ${ARG_LIBS} halvard_fuzz_replay_main)
    add_test(NAME fuzz_replay.${name} COMMAND ${name}_replay "${ARG_CORPUS}")
    set_tests_properties(fuzz_replay.${name} PROPERTIES TIMEOUT 120 LABELS "unit+sanitize+fuzz_replay")
    set_property(GLOBAL APPEND PROPERTY HALVARD_SANITIZE_TARGETS ${name}_replay)
  endif()
endfunction()

# Called once at the end of the top-level list: aggregate targets that CI builds in the
# sanitizer and fuzzer build folders, the list of fuzzers with their corpora and the list of
# test programs.
function(halvard_finish_aggregate_targets)
  get_property(asan GLOBAL PROPERTY HALVARD_SANITIZE_TARGETS)
  get_property(tsan GLOBAL PROPERTY HALVARD_TSAN_TARGETS)
  get_property(fuzz GLOBAL PROPERTY HALVARD_FUZZ_TARGETS)
  get_property(corpora GLOBAL PROPERTY HALVARD_FUZZ_CORPORA)
  add_custom_target(sanitize_tests)
  add_custom_target(tsan_tests)
  add_custom_target(fuzzers)
  # Each sanitizer run builds the programs of its labelled tests only: building the rest under a
  # sanitizer took most of the run's time and ran none of their tests.
  if(asan)
    add_dependencies(sanitize_tests ${asan})
  endif()
  if(tsan)
    add_dependencies(tsan_tests ${tsan})
  endif()
  if(fuzz)
    add_dependencies(fuzzers ${fuzz})
  endif()
  halvard_setup_precompiled_headers()
  string(REPLACE ";" "\n" corpora_lines "${corpora}")
  file(WRITE "${CMAKE_BINARY_DIR}/fuzzers.txt" "${corpora_lines}\n")
  # The GoogleTest programs this build runs, one a line: the emulator that runs it (XVFB) or
  # nothing, a tab, the program.
  get_property(programs GLOBAL PROPERTY HALVARD_GTEST_PROGRAMS)
  string(REPLACE ";" "\n" program_lines "${programs}")
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/gtest-programs.txt" CONTENT "${program_lines}\n")
  _halvard_write_module_deps()
endfunction()

# The declared dependencies of every target of the tree, for scripts/check-includes.py (test
# check_includes): one line per target, tab separated, of its name, type, source folder (relative
# to the tree), LINK_LIBRARIES (what it uses), INTERFACE_LINK_LIBRARIES (what passes on to its
# users) and SOURCES, lists as CMake writes them.
function(_halvard_write_module_deps)
  _halvard_collect_targets("${CMAKE_SOURCE_DIR}" targets)
  set(lines "")
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|INTERFACE_LIBRARY|EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH dir "${CMAKE_SOURCE_DIR}" "${dir}")
    set(line "${target}\t${type}\t${dir}")
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES SOURCES)
      get_target_property(value ${target} ${property})
      if(NOT value)
        set(value "")
      endif()
      string(APPEND line "\t${value}")
    endforeach()
    string(APPEND lines "${line}\n")
  endforeach()
  file(WRITE "${CMAKE_BINARY_DIR}/module-deps.txt" "${lines}")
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

# Precompiled headers (HALVARD_PCH, on in the clang presets: see CMakeLists.txt). Much of
# a compiler run went into parsing the same outside headers (the standard library, GoogleTest,
# Qt, wxWidgets) again and again. Once every target is defined, each compiled target gets the
# precompiled header of a host: a small object library that compiles nothing but that header,
# with exactly the compile options of its users. A precompiled header is only valid with the
# options it was made with (optimisation level, sanitizer and coverage instrumentation, -fPIC,
# the macros the headers test), so the targets fall into groups by:
#   - header set (cmake/pch/): plain (the standard library), Qt (plus Qt's widely used classes
#     of the Qt libraries the target links, whose headers test QT_GUI_LIB and the like; only for
#     targets with AUTOMOC, since Qt's signals/slots/emit macros break plain code that uses those
#     words) or
#     wxWidgets (plus wx/wx.h; targets that link rfl_wx), each with GoogleTest for targets that
#     link it;
#   - the target's compile options apart from warnings (test sources -O0, libraries at the
#     build's level, fuzzer coverage on libraries and fuzz entry points, tools without
#     sanitizers);
#   - the macros with reserved names among its definitions (_FORTIFY_SOURCE) and the outside
#     libraries that add flags to their users (pkg-config's -D_REENTRANT), which the host takes too.
# That makes about twenty hosts in the ASan build folder (halvard_pch_<n>_<set>), each built only
# when a target of the build needs it. Every object is position independent (CMakeLists.txt: Qt's
# targets need -fPIC), so that plain and Qt users of a host agree on it. clang refuses a header
# made with other options (and gcc's -Winvalid-pch, set by CMake, is an error with
# HALVARD_WERROR), so a build proves each use valid. A group of one target compiles no header of
# its own (the header costs about as much as one more compiler run). A target sets the property
# HALVARD_NO_PCH (with a comment saying why) when its sources break with any precompiled header.

function(_halvard_collect_targets dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _halvard_collect_targets("${sub}" sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Every target a target links, directly or through other targets' interfaces.
function(_halvard_linked_closure target out)
  set(seen "")
  get_target_property(pending ${target} LINK_LIBRARIES)
  if(NOT pending)
    set(pending "")
  endif()
  while(pending)
    list(POP_FRONT pending item)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(item MATCHES "^\\$<" OR item IN_LIST seen OR NOT TARGET "${item}")
      continue()
    endif()
    list(APPEND seen "${item}")
    get_target_property(next ${item} INTERFACE_LINK_LIBRARIES)
    if(next)
      list(APPEND pending ${next})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(halvard_setup_precompiled_headers)
  if(NOT HALVARD_PCH)
    return()
  endif()
  _halvard_collect_targets("${CMAKE_SOURCE_DIR}" targets)
  set(pch_dir "${CMAKE_SOURCE_DIR}/cmake/pch")
  set(keys "")
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    get_target_property(opt_out ${target} HALVARD_NO_PCH)
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    if(opt_out OR NOT sources)
      continue()
    endif()
    _halvard_linked_closure(${target} linked)
    set(set_name plain)
    get_target_property(automoc ${target} AUTOMOC)
    if("rfl_wx" IN_LIST linked)
      set(set_name wx)
    elseif(automoc)
      # Qt's headers test which of Qt's libraries the target links (QT_GUI_LIB, ...).
      set(set_name qt)
      foreach(module Core Gui Widgets Network)
        if("Qt5::${module}" IN_LIST linked)
          string(APPEND set_name "-${module}")
        endif()
      endforeach()
    endif()
    set(gtest OFF)
    if("GTest::gtest" IN_LIST linked OR "GTest::gtest_main" IN_LIST linked OR "GTest::gmock" IN_LIST linked)
      set(gtest ON)
    endif()
    # The macros the outside headers test: the reserved names (_FORTIFY_SOURCE, ...) among the
    # target's definitions and what outside libraries (other than Qt, GoogleTest and wxWidgets,
    # which pick the header set) add to their users' compile lines (pkg-config's _REENTRANT).
    get_target_property(definitions ${target} COMPILE_DEFINITIONS)
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_property(folder_definitions DIRECTORY "${source_dir}" PROPERTY COMPILE_DEFINITIONS)
    if(NOT definitions)
      set(definitions "")
    endif()
    list(APPEND definitions ${folder_definitions})
    list(FILTER definitions INCLUDE REGEX "(^|:)_[A-Z]")
    set(outside "")
    foreach(lib ${linked})
      get_target_property(imported ${lib} IMPORTED)
      if(imported AND NOT lib MATCHES "^(Qt5|GTest)::")
        get_target_property(lib_definitions ${lib} INTERFACE_COMPILE_DEFINITIONS)
        get_target_property(lib_options ${lib} INTERFACE_COMPILE_OPTIONS)
        if(lib_definitions OR lib_options)
          list(APPEND outside ${lib})
        endif()
      endif()
    endforeach()
    list(SORT outside)
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(NOT options)
      set(options "")
    endif()
    set(significant ${options})
    list(FILTER significant EXCLUDE REGEX "^(\\$<\\$<[A-Z_]+:[A-Za-z]+>:)?-W")
    string(MD5 key "${set_name}|${gtest}|${significant}|${definitions}|${outside}")
    if(NOT key IN_LIST keys)
      list(APPEND keys ${key})
      set(members_${key} "")
      set(set_${key} ${set_name})
      set(gtest_${key} ${gtest})
      set(options_${key} "${options}")
      set(definitions_${key} "${definitions}")
      set(outside_${key} "${outside}")
    endif()
    list(APPEND members_${key} ${target})
  endforeach()
  set(index 0)
  foreach(key ${keys})
    list(LENGTH members_${key} count)
    if(count LESS 2)
      continue()
    endif()
    math(EXPR index "${index} + 1")
    string(REPLACE "-" "_" set_id "${set_${key}}")
    set(host halvard_pch_${index}_${set_id})
    set(headers "${pch_dir}/std.h")
    set(libs "")
    if(set_${key} MATCHES "^qt")
      string(REPLACE "-" ";" modules "${set_${key}}")
      list(REMOVE_AT modules 0)
      foreach(module ${modules})
        string(TOLOWER "${module}" file)
        list(APPEND headers "${pch_dir}/qt-${file}.h")
        list(APPEND libs Qt5::${module})
      endforeach()
    elseif(set_${key} STREQUAL "wx")
      list(APPEND headers "${pch_dir}/wx.h")
      list(APPEND libs rfl_wx)
    endif()
    if(gtest_${key})
      list(APPEND headers "${pch_dir}/gtest.h")
      list(APPEND libs GTest::gtest)
    endif()
    set(stub "${CMAKE_BINARY_DIR}/pch/${host}.cpp")
    file(CONFIGURE OUTPUT "${stub}" CONTENT "// Compiles the precompiled header of ${host} only.\n")
    add_library(${host} OBJECT EXCLUDE_FROM_ALL "${stub}")
    set_target_properties(${host} PROPERTIES COMPILE_OPTIONS "${options_${key}}")
    target_link_libraries(${host} PRIVATE ${libs} ${outside_${key}})
    target_compile_definitions(${host} PRIVATE ${definitions_${key}})
    # ccache caches clang's header only without the time stamps of its inputs.
    target_compile_options(${host} PRIVATE "$<$<CXX_COMPILER_ID:Clang>:SHELL:-Xclang -fno-pch-timestamp>")
    list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
    list(TRANSFORM headers APPEND ">")
    target_precompile_headers(${host} PRIVATE ${headers})
    foreach(member ${members_${key}})
      target_precompile_headers(${member} REUSE_FROM ${host})
    endforeach()
  endforeach()
endfunction()
