# One static library per source folder. Sources are globbed so that adding a file to a folder
# needs no CMake edit; CONFIGURE_DEPENDS re-globs on every build.
function(ovistra_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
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
endfunction()

# One GoogleTest executable per test folder; each test case becomes its own ctest entry,
# discovered when the tests run (so discovery happens under the Xvfb that `make test` starts).
# RESOURCE_LOCK names a shared resource (such as the X server's monitor list) that the cases
# change, so ctest never runs two of them at once. ENV adds variables to the run of every case
# (not to the discovery).
function(ovistra_test name)
  cmake_parse_arguments(ARG "" "RESOURCE_LOCK" "DIRS;LIBS;ENV" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS
      "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp"
      "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h")
    list(APPEND sources ${found})
  endforeach()
  set(ARG_RESOURCE_LOCK_PROPERTY)
  if(ARG_RESOURCE_LOCK)
    set(ARG_RESOURCE_LOCK_PROPERTY RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ovistra_test_support ${ARG_LIBS} GTest::gtest GTest::gmock)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300
      ENVIRONMENT "OVISTRA_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output;${ARG_ENV}"
      ${ARG_RESOURCE_LOCK_PROPERTY})
endfunction()
