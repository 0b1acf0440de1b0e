# Settings every target shares, and helpers the subsystem folders use.
include(GoogleTest)

add_library(tessaryn_options INTERFACE)
target_compile_definitions(tessaryn_options INTERFACE
  UNICODE _UNICODE _WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX STRSAFE_NO_DEPRECATE)
target_compile_options(tessaryn_options INTERFACE -Wall -Wno-unknown-pragmas
  $<$<CONFIG:Release>:-O2>)
target_link_options(tessaryn_options INTERFACE -static -static-libgcc -static-libstdc++)
target_include_directories(tessaryn_options INTERFACE ${CMAKE_SOURCE_DIR})
target_link_libraries(tessaryn_options INTERFACE
  strmiids ole32 oleaut32 uuid comctl32 comdlg32 gdi32 user32 winmm ws2_32 kernel32)

set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${TESSARYN_WINEPREFIX} WINEARCH=win32
    WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= wine)

# tessaryn_sources(VAR DIR...): the .cpp/.c files of the folders, tests and benchmarks left out.
function(tessaryn_sources var)
  set(_all)
  foreach(_d ${ARGN})
    file(GLOB _s CONFIGURE_DEPENDS ${_d}/*.cpp ${_d}/*.c)
    list(APPEND _all ${_s})
  endforeach()
  set(${var} ${_all} PARENT_SCOPE)
endfunction()

# tessaryn_library(NAME DIRS d... LIBS l...): a static library of the folders' sources.
# The module links these whole, so static objects built at load are never dropped.
function(tessaryn_library name)
  cmake_parse_arguments(A "" "" "DIRS;LIBS" ${ARGN})
  tessaryn_sources(_src ${A_DIRS})
  if(NOT _src)
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE tessaryn_options ${A_LIBS})
    return()
  endif()
  add_library(${name} STATIC ${_src})
  target_link_libraries(${name} PUBLIC tessaryn_options ${A_LIBS})
endfunction()

# tessaryn_test(NAME DIRS d... LIBS l... [ALONE filter]): one GoogleTest executable run under
# Wine. Tests matching the gtest filter ALONE run with no other test beside them: what they
# measure (a stream's rate while peers churn, an end's time with 150 peers) depends on the one Wine server every test
# process of the run shares, which tests beside them would load.
function(tessaryn_test name)
  cmake_parse_arguments(A "" "ALONE" "DIRS;LIBS;SOURCES" ${ARGN})
  tessaryn_sources(_src ${A_DIRS})
  list(APPEND _src ${A_SOURCES})
  if(NOT _src)
    return()
  endif()
  # Every test process waits at exit for the threads it started (see ThreadStartGuard.h).
  set(_guard ${CMAKE_SOURCE_DIR}/testsupport/ThreadStartGuard.cpp)
  if(NOT _guard IN_LIST _src)
    list(APPEND _src ${_guard})
  endif()
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE tessaryn_options ${A_LIBS} dep::gmock dep::gtest_main)
  if(A_ALONE)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_FILTER "-${A_ALONE}"
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} PROPERTIES TIMEOUT 300)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_FILTER "${A_ALONE}"
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} PROPERTIES TIMEOUT 300)
  endif()
endfunction()
