# Helpers shared by every area of the tree.
#
# Each area of src/core is an OBJECT library named lamvex_<area>; its objects
# all go into the shared library Quorvane_Tessaly. Areas list their sources
# with a CONFIGURE_DEPENDS glob so adding a file needs no edit elsewhere.

set_property(GLOBAL PROPERTY LAMVEX_CORE_AREAS "")

# lamvex_add_area(<area> [LIBS <usage requirements...>])
# The area links to every area below it in LAMVEX_CORE_AREA_ORDER and to none
# above it; CheckAreaIncludes.cmake holds the includes to the same order.
function(lamvex_add_area area)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  list(FIND LAMVEX_CORE_AREA_ORDER ${area} _level)
  if(_level EQUAL -1)
    message(FATAL_ERROR "Area '${area}' is missing from LAMVEX_CORE_AREA_ORDER")
  endif()
  set(_below "")
  foreach(_other IN LISTS LAMVEX_CORE_AREA_ORDER)
    if(_other STREQUAL area)
      break()
    endif()
    # An area of the order that has no folder yet is skipped.
    if(EXISTS "${PROJECT_SOURCE_DIR}/src/core/${_other}/CMakeLists.txt")
      if(NOT TARGET lamvex_${_other})
        message(FATAL_ERROR "Area '${area}' is added before the area '${_other}' below it")
      endif()
      list(APPEND _below lamvex_${_other})
    endif()
  endforeach()
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  file(GLOB_RECURSE _hdrs CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.hpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  if(_srcs)
    add_library(lamvex_${area} OBJECT ${_srcs} ${_hdrs})
    target_link_libraries(lamvex_${area} PUBLIC lamvex_flags ${_below} ${A_LIBS})
  else()
    # Header-only so far.
    add_library(lamvex_${area} INTERFACE)
    target_link_libraries(lamvex_${area} INTERFACE lamvex_flags ${_below} ${A_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY LAMVEX_CORE_AREAS ${area})
endfunction()

# lamvex_add_test(<name> <sources...> [LIBS ...] [ENV k=v ...] [LABELS ...])
# One executable per group of related tests, run as one CTest test.
function(lamvex_add_test name)
  cmake_parse_arguments(T "" "" "LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE Quorvane_Tessaly GTest::gtest GTest::gmock GTest::gtest_main ${T_LIBS})
  # Shared test helpers are included as "support/...".
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1
           WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "LAMVEX_SOURCE_DIR=${PROJECT_SOURCE_DIR};${T_ENV}"
    LABELS "${T_LABELS}")
endfunction()

# lamvex_add_bench(<name> <sources...> [LIBS ...])
function(lamvex_add_bench name)
  cmake_parse_arguments(B "" "" "LIBS" ${ARGN})
  add_executable(${name} ${B_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE Quorvane_Tessaly benchmark::benchmark benchmark::benchmark_main ${B_LIBS})
endfunction()

# lamvex_add_fuzz(<name> <sources...> [QUIET_LOGGING] [LIBS ...] [INCLUDES dirs...])
# With the fuzz build, a libFuzzer target. With the tests, <name>_replay runs
# the target on each seed of corpus/<name>/ beside the sources, as a CTest case.
# QUIET_LOGGING turns the core's logging off for the run (fuzz/QuietLogging.cpp).
function(lamvex_add_fuzz name)
  cmake_parse_arguments(F "QUIET_LOGGING" "" "LIBS;INCLUDES" ${ARGN})
  if(F_QUIET_LOGGING)
    list(APPEND F_UNPARSED_ARGUMENTS "${PROJECT_SOURCE_DIR}/fuzz/QuietLogging.cpp")
  endif()
  if(LAMVEX_BUILD_FUZZ)
    add_executable(${name} ${F_UNPARSED_ARGUMENTS})
    target_link_libraries(${name} PRIVATE Quorvane_Tessaly ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/fuzz" ${F_INCLUDES})
  endif()
  if(LAMVEX_BUILD_TESTS)
    set(_corpus "${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name}")
    if(NOT IS_DIRECTORY "${_corpus}")
      message(FATAL_ERROR "Fuzz target ${name} has no seed corpus at ${_corpus}")
    endif()
    add_executable(${name}_replay ${F_UNPARSED_ARGUMENTS} "${PROJECT_SOURCE_DIR}/fuzz/ReplayMain.cpp")
    target_link_libraries(${name}_replay PRIVATE Quorvane_Tessaly ${F_LIBS})
    target_include_directories(${name}_replay PRIVATE "${PROJECT_SOURCE_DIR}/fuzz" ${F_INCLUDES})
    add_test(NAME fuzz_replay_${name} COMMAND ${name}_replay "${_corpus}")
  endif()
endfunction()
