# Options every target of ours carries.
add_library(pv_options INTERFACE)
target_compile_features(pv_options INTERFACE cxx_std_20)
target_compile_options(pv_options INTERFACE -Wall -Wextra)
# GCC 12 pairs a coroutine frame's allocation with the wrong operator when asio's awaitable frame
# brings its own operator new and delete (the frame is allocated and freed by the same class), and
# warns at every coroutine that spawns another. Nothing else of ours is exempt.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(pv_options INTERFACE -Wno-mismatched-new-delete)
endif()
target_include_directories(pv_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_definitions(pv_options INTERFACE QT_NO_KEYWORDS)

set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)

set(POLVARINE_CORE_PARTS "" CACHE INTERNAL "")

# pv_add_part(<target> SOURCES ... LIBS ...): one folder, one object library; it goes into PolvarineCore.
function(pv_add_part target)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT P_SOURCES)
    # Nothing built here yet: the target only carries its usage requirements.
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE pv_options ${P_LIBS})
  else()
    add_library(${target} OBJECT ${P_SOURCES})
    target_link_libraries(${target} PUBLIC pv_options ${P_LIBS})
  endif()
  set(POLVARINE_CORE_PARTS ${POLVARINE_CORE_PARTS} ${target} CACHE INTERNAL "")
endfunction()

# pv_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [ENV ...] [SHARDS n]): one GoogleTest
# program, one CTest test; with SHARDS, n CTest tests <name>_1 .. <name>_n that each run every n-th
# test of the program (GoogleTest's sharding), so that a long program runs in parts, each within the
# time-out and beside the others.
function(pv_add_test name)
  cmake_parse_arguments(T "GUI" "TIMEOUT;SHARDS" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_GUI)
    set(main pv_testmain_gui)
  else()
    set(main pv_testmain)
  endif()
  target_link_libraries(${name} PRIVATE pv_options PolvarineCore ${main} GTest::gtest GTest::gmock ${T_LIBS})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(env "LC_ALL=C.UTF-8")
  if("ui" IN_LIST T_LABELS)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  list(APPEND env ${T_ENV})
  if(NOT T_SHARDS OR T_SHARDS LESS 2)
    set(tests ${name})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  else()
    set(tests "")
    foreach(shard RANGE 1 ${T_SHARDS})
      math(EXPR index "${shard} - 1")
      add_test(NAME ${name}_${shard} COMMAND ${name})
      set_tests_properties(${name}_${shard} PROPERTIES ENVIRONMENT
        "${env};GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${index}")
      list(APPEND tests ${name}_${shard})
    endforeach()
  endif()
  set_tests_properties(${tests} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${tests} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# pv_add_lab_test(<name> SOURCES ... [LIBS ...] [TIMEOUT s] [SHARDS n]): a GoogleTest program that runs
# inside a network lab built for it by tests/lab/run-in-lab.sh (needs root; skipped otherwise); with
# SHARDS, n CTest tests as pv_add_test makes them, each in a lab of its own.
function(pv_add_lab_test name)
  cmake_parse_arguments(T "" "TIMEOUT;SHARDS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE pv_options PolvarineCore pv_testmain pv_labenv GTest::gtest GTest::gmock ${T_LIBS})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set(env "LC_ALL=C.UTF-8;PV_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(NOT T_SHARDS OR T_SHARDS LESS 2)
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/tests/lab/run-in-lab.sh $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "lab" SKIP_RETURN_CODE 77 ENVIRONMENT "${env}")
    return()
  endif()
  foreach(shard RANGE 1 ${T_SHARDS})
    math(EXPR index "${shard} - 1")
    add_test(NAME ${name}_${shard} COMMAND ${PROJECT_SOURCE_DIR}/tests/lab/run-in-lab.sh $<TARGET_FILE:${name}>)
    set_tests_properties(${name}_${shard} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "lab" SKIP_RETURN_CODE 77
      ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

# Folders shared by several parts include every *.cmake file they hold, one per part.
macro(pv_include_parts)
  file(GLOB _pv_parts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  foreach(_pv_part ${_pv_parts})
    include(${_pv_part})
  endforeach()
endmacro()
