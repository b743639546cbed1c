# One static library per source folder. Sources are globbed so that adding a file to a folder
# needs no CMake edit; CONFIGURE_DEPENDS re-globs on every build.
# NO_PCH: the library's sources do without the precompiled header (see ovistra_precompiled).
function(ovistra_library name)
  cmake_parse_arguments(ARG "NO_PCH" "" "DIRS;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS
      "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp"
      "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c"
      "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h")
    list(APPEND sources ${found})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  if(NOT ARG_NO_PCH)
    ovistra_precompiled(${name} src)
  endif()
endfunction()

# The tests' own code at -O1 in the optimised builds: the code under test keeps the build's level,
# and a test case (many small functions, the GoogleTest macros) compiles about a fifth quicker.
# In the sanitizer tree at -O0: instrumented for both sanitizers, a test case compiled at -O1 in
# about one and a half times its -O0 time, with the same checks, and that tree's build was the
# longest step of a cold CI run. The code under test stays at that tree's -O1.
function(ovistra_test_optimisation target)
  if(OVISTRA_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  else()
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-O1>)
  endif()
endfunction()

# Compiles the test files of target name in batches of eight: each batch is a file of the build
# tree that includes its files by their paths under tests/ (CMake's own unity builds name them by
# absolute path, which differs from clone to clone, so ccache took no batch from another clone's
# run). The batched files stay in the target as headers, so that an edit of one rebuilds its
# batch. A file marked OVISTRA_UNITY_APART, or given settings of its own (macros, options,
# include folders), is compiled on its own. Called at the end of the folder's CMakeLists, once
# those settings are made.
function(ovistra_test_batches name)
  set(tests_dir "${PROJECT_SOURCE_DIR}/tests")
  get_target_property(sources ${name} SOURCES)
  set(batched)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
    cmake_path(IS_PREFIX tests_dir "${source}" in_tests)
    if(NOT source MATCHES "[.]cpp$" OR NOT in_tests)
      continue()
    endif()
    set(own FALSE)
    foreach(property OVISTRA_UNITY_APART COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS
        INCLUDE_DIRECTORIES SKIP_PRECOMPILE_HEADERS)
      get_source_file_property(value "${source}" ${property})
      if(value)
        set(own TRUE)
      endif()
    endforeach()
    if(NOT own)
      list(APPEND batched "${source}")
    endif()
  endforeach()
  set_source_files_properties(${batched} PROPERTIES HEADER_FILE_ONLY ON)
  set(index 0)
  set(content "")
  list(LENGTH batched count)
  foreach(source IN LISTS batched)
    file(RELATIVE_PATH relative "${tests_dir}" "${source}")
    string(APPEND content "#include \"${relative}\"\n")
    math(EXPR index "${index} + 1")
    math(EXPR full "${index} % 8")
    if(full EQUAL 0 OR index EQUAL count)
      math(EXPR batch "(${index} - 1) / 8")
      set(batch_file "${CMAKE_CURRENT_BINARY_DIR}/batches/${name}_${batch}.cpp")
      file(CONFIGURE OUTPUT "${batch_file}" CONTENT "${content}")
      target_sources(${name} PRIVATE "${batch_file}")
      set(content "")
    endif()
  endforeach()
endfunction()

# One GoogleTest executable per test folder; each test case becomes its own ctest entry,
# discovered when the tests run (so discovery happens under the Xvfb that `make test` starts).
# EXCLUSIVE_DISPLAY: the cases change the X server's monitors or gamma ramps, or read back screen
# pixels; they run on the X server `make test` keeps for them alone, one case at a time.
# RESOURCE_LOCK names a shared resource that the cases change, so ctest never runs two of them
# at once. CASE_LOCK LOCK REGEX does the same for the cases whose names match REGEX only. ALONE
# REGEX: the cases whose names match run with no other case beside them, for work that needs the
# processors longer than the case's bounds allow when it shares them. ENV sets one more variable,
# NAME=VALUE, for the run of every case (not for the discovery).
function(ovistra_test name)
  cmake_parse_arguments(ARG "EXCLUSIVE_DISPLAY" "RESOURCE_LOCK;ALONE" "DIRS;LIBS;ENV;CASE_LOCK"
    ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS
      "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp"
      "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h")
    list(APPEND sources ${found})
  endforeach()
  # What ovistra_test_objects compiled once for several executables is linked, not compiled again.
  get_property(shared GLOBAL PROPERTY OVISTRA_SHARED_TEST_SOURCES)
  if(shared)
    list(REMOVE_ITEM sources ${shared})
  endif()
  add_executable(${name} ${sources})
  if(OVISTRA_UNITY_TESTS)
    # EVAL, so that the name is taken now: a deferred call's arguments are read when it runs.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL ovistra_test_batches [[${name}]])")
  endif()
  target_link_libraries(${name} PRIVATE ovistra_test_support ${ARG_LIBS} GTest::gtest GTest::gmock)
  ovistra_test_optimisation(${name})
  ovistra_precompiled(${name} tests)
  if(ARG_EXCLUSIVE_DISPLAY)
    target_link_libraries(${name} PRIVATE ovistra_exclusive_display)
    set(ARG_RESOURCE_LOCK x11-exclusive-display)
  endif()
  # The executable's name as a label picks its cases (ctest -L), as the sanitizer tree does.
  set(props TIMEOUT 300 LABELS ${name} ENVIRONMENT "OVISTRA_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output")
  if(ARG_ENV)
    # A second property rather than a second ENVIRONMENT entry: the discovery script writes
    # every list element as a value of its own, so a two-entry ENVIRONMENT loses the second.
    string(FIND "${ARG_ENV}" "=" eq)
    string(SUBSTRING "${ARG_ENV}" 0 ${eq} var)
    math(EXPR valueStart "${eq} + 1")
    string(SUBSTRING "${ARG_ENV}" ${valueStart} -1 value)
    list(APPEND props ENVIRONMENT_MODIFICATION "${var}=set:${value}")
  endif()
  if(ARG_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
  # The cases exist only once ctest has discovered them: a script of ours, included after the
  # discovery's own, finds them in the list the discovery leaves and sets their own properties.
  if(ARG_CASE_LOCK)
    list(GET ARG_CASE_LOCK 0 case_lock)
    list(GET ARG_CASE_LOCK 1 case_regex)
    set(case_locks ${ARG_RESOURCE_LOCK} ${case_lock})
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_case_lock.cmake")
    file(CONFIGURE OUTPUT "${script}" @ONLY CONTENT [=[
foreach(case IN LISTS @name@_TESTS)
  if(case MATCHES [==[@case_regex@]==])
    set_tests_properties("${case}" PROPERTIES RESOURCE_LOCK "@case_locks@")
  endif()
endforeach()
]=])
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  endif()
  if(ARG_ALONE)
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_alone.cmake")
    file(CONFIGURE OUTPUT "${script}" @ONLY CONTENT [=[
foreach(case IN LISTS @name@_TESTS)
  if(case MATCHES [==[@ARG_ALONE@]==])
    set_tests_properties("${case}" PROPERTIES RUN_SERIAL TRUE)
  endif()
endforeach()
]=])
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  endif()
endfunction()

# Test sources that several test executables use, compiled once: an object library whose objects
# every executable linking it gets whole (so static initialisers, such as a test environment
# that registers itself, still run). The sources leave the globs of ovistra_test.
function(ovistra_test_objects name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(sources)
  foreach(source IN LISTS ARG_SOURCES)
    list(APPEND sources "${CMAKE_CURRENT_SOURCE_DIR}/${source}")
  endforeach()
  add_library(${name} OBJECT ${sources})
  target_link_libraries(${name} PUBLIC ovistra_test_support ${ARG_LIBS} GTest::gtest GTest::gmock)
  ovistra_test_optimisation(${name})
  ovistra_precompiled(${name} tests)
  set_property(GLOBAL APPEND PROPERTY OVISTRA_SHARED_TEST_SOURCES ${sources})
endfunction()

# Precompiled headers: most of a compile here is spent parsing the standard library, Qt,
# QCoro and GoogleTest again for every file (about two thirds of a typical file's time), which
# on a two-core machine made a cold build of both CI trees outlast CI's time. Each group of
# targets reuses one precompiled header made by a small carrier target. GCC takes a precompiled
# header only where every macro given when it was made is given in the same way, so the carriers
# have only the macros every Qt target has (QtCore's); a target's further macros are fine as
# long as none of these headers looks at them (QtTest does, and stays out). A target whose
# macros do make a difference (-D_REENTRANT from libpulse and Avahi) opts out: with -Werror,
# -Winvalid-pch stops a build that could not use its header rather than silently slowing it.
# The optimisation level must match as well (GCC 12 crashes, "during IPA pass: cp", on a header
# made at -O1 used at -O2): the tests' group is compiled at -O1 throughout, the product's at the
# build's level.
set(OVISTRA_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <filesystem> <functional>
  <map> <memory> <mutex> <optional> <set> <string> <string_view> <utility> <vector>
  <QByteArray> <QCoreApplication> <QJsonDocument> <QJsonObject> <QObject> <QPointer> <QString>
  <QStringList> <QTimer> <QUrl>
  <QColor> <QFont> <QFontMetricsF> <QImage> <QPainter> <QPixmap>
  <QAbstractButton> <QHBoxLayout> <QLabel> <QVBoxLayout> <QWidget>
  <qcoro/qcorotask.h>)
set(OVISTRA_PCH_TEST_HEADERS <thread> <QApplication> <gtest/gtest.h> <gmock/gmock.h>)

# `target` reuses the precompiled header of `group` ("src" for the product's code, "tests" for
# the tests' own, which adds GoogleTest).
function(ovistra_precompiled target group)
  if(NOT OVISTRA_PCH)
    return()
  endif()
  set(carrier ovistra_pch_${group})
  if(NOT TARGET ${carrier})
    set(source "${CMAKE_BINARY_DIR}/generated/${carrier}.cpp")
    file(CONFIGURE OUTPUT "${source}" CONTENT "// The precompiled header's carrier: no code of its own.\n")
    add_library(${carrier} STATIC "${source}")
    # QtCore's macros only; the other modules' folders without theirs.
    target_link_libraries(${carrier} PRIVATE Qt6::Core)
    foreach(module Qt6::Gui Qt6::Widgets QCoro6::Core)
      target_include_directories(${carrier} SYSTEM PRIVATE
        "$<TARGET_PROPERTY:${module},INTERFACE_INCLUDE_DIRECTORIES>")
    endforeach()
    set(headers ${OVISTRA_PCH_HEADERS})
    if(group STREQUAL "tests")
      target_link_libraries(${carrier} PRIVATE GTest::gtest GTest::gmock)
      ovistra_test_optimisation(${carrier})
      list(APPEND headers ${OVISTRA_PCH_TEST_HEADERS})
    endif()
    target_precompile_headers(${carrier} PRIVATE ${headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${carrier})
endfunction()
