# Project-wide compile settings and the helpers every folder uses.

# -Wrestrict is off: g++ 12 reports false overlaps inside std::string at -O3.
set(ORVEL_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers -Wno-restrict)

if(ORVEL_SANITIZE STREQUAL "asan")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(ORVEL_SANITIZE STREQUAL "tsan")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT ORVEL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ORVEL_SANITIZE must be '', 'asan' or 'tsan', not '${ORVEL_SANITIZE}'")
endif()

# orvel_library(name SOURCES ... DEPS ... [PUBLIC_DEPS ...])
# A library target for one folder; its headers are included by path from the
# repository root ("platform/engine/time.h").
function(orvel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${ORVEL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${ARG_PUBLIC_DEPS})
endfunction()

# orvel_executable(name SOURCES ... DEPS ...)
function(orvel_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${ORVEL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# orvel_test(name SOURCES ... DEPS ... [LABELS ...] [TIMEOUT s])
# One GoogleTest executable registered with ctest as a single test named
# `name`, so `ctest -R name` runs exactly that module's tests.
function(orvel_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${ORVEL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# orvel_bench(name SOURCES ... DEPS ...)
function(orvel_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${ORVEL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY ORVEL_BENCHMARKS ${name})
endfunction()

# orvel_add_subdirs(dir ...)
# Adds each folder that has a CMakeLists.txt. ORVEL_SKIP_DIRS (a list of
# paths from the repository root) leaves folders out of a developer build,
# for example one still being written.
set(ORVEL_SKIP_DIRS "" CACHE STRING "Folders (from the repository root) to leave out of the build")
function(orvel_add_subdirs)
  file(RELATIVE_PATH here ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(dir ${ARGN})
    if(here STREQUAL "")
      set(path ${dir})
    else()
      set(path ${here}/${dir})
    endif()
    if(path IN_LIST ORVEL_SKIP_DIRS)
      message(STATUS "leaving out ${path}")
    elseif(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
