# Project-wide compile settings and the helpers every folder uses.

# The same warnings, as errors, under g++ and clang. -Wrestrict is off for
# g++: g++ 12 reports false overlaps inside std::string at -O3 (clang has no
# such warning).
set(ORVEL_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND ORVEL_WARNINGS -Wno-restrict)
endif()

if(ORVEL_SANITIZE STREQUAL "asan")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  set(ORVEL_TEST_TIME_FACTOR 3)
elseif(ORVEL_SANITIZE STREQUAL "tsan")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # Instrumented code runs several times slower: the tests' time limits
  # stretch by this factor (and so do their deadline-bound waits, through
  # testing/sanitizer_time.h, which uses the same factors).
  set(ORVEL_TEST_TIME_FACTOR 4)
elseif(NOT ORVEL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ORVEL_SANITIZE must be '', 'asan' or 'tsan', not '${ORVEL_SANITIZE}'")
endif()

if(NOT ORVEL_TEST_TIME_FACTOR)
  set(ORVEL_TEST_TIME_FACTOR 1)
endif()

# orvel_use_pch(target kind): kind is library, executable or test.
function(orvel_use_pch target kind)
  # Without the donors (cmake/pch.cmake not included, or ORVEL_PCH off)
  # nothing changes.
  if(NOT ORVEL_PCH OR NOT TARGET orvel_pch_${kind})
    return()
  endif()
  # The users get the donor's definitions (fmt's, GoogleTest's), which the
  # header was built with.
  target_link_libraries(${target} PRIVATE fmt::fmt nlohmann_json::nlohmann_json)
  if(kind STREQUAL "test")
    target_link_libraries(${target} PRIVATE GTest::gmock GTest::gtest)
  endif()
  target_precompile_headers(${target} REUSE_FROM orvel_pch_${kind})
endfunction()

# orvel_library(name SOURCES ... [DEPS ...] [PUBLIC_DEPS ...])
# A library target for one folder; its headers are included by path from the
# repository root ("platform/engine/time.h"). DEPS are private: what the
# library's own sources use. PUBLIC_DEPS are what its headers expose (a header
# that includes another target's header, or a third-party header, lists that
# target here), so that whoever includes them gets their usage requirements.
#
# orvel_sim_library(name_sim ...): the same for a simulated implementation of
# a platform interface (the simulated handset and the devices on it). Only
# executables, tests, test support and other simulated implementations link
# these; the name ends in _sim.
#
# orvel_test_library(name ...): the same for test support (fixtures, fakes,
# sample scenes). Only tests, benchmarks, executables and other test support
# link these.
#
# orvel_check_links() (at the end of the top-level CMakeLists.txt) enforces
# both rules and the folder layering of the link graph.
function(orvel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${ORVEL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} PUBLIC ${ARG_PUBLIC_DEPS})
  orvel_use_pch(${name} library)
  if(NOT ORVEL_KIND)
    set(ORVEL_KIND library)
  endif()
  set_property(TARGET ${name} PROPERTY ORVEL_KIND ${ORVEL_KIND})
  set_property(GLOBAL APPEND PROPERTY ORVEL_TARGETS ${name})
endfunction()

function(orvel_sim_library name)
  if(NOT name MATCHES "_sim$")
    message(FATAL_ERROR "orvel_sim_library: '${name}' must end in _sim")
  endif()
  set(ORVEL_KIND sim)
  orvel_library(${name} ${ARGN})
endfunction()

function(orvel_test_library name)
  set(ORVEL_KIND testlib)
  orvel_library(${name} ${ARGN})
endfunction()

# orvel_executable(name SOURCES ... DEPS ...)
function(orvel_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${ORVEL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  orvel_use_pch(${name} executable)
  set_property(TARGET ${name} PROPERTY ORVEL_KIND executable)
  set_property(GLOBAL APPEND PROPERTY ORVEL_TARGETS ${name})
endfunction()

# orvel_test(name SOURCES ... DEPS ... [LABELS ...] [TIMEOUT s])
# One GoogleTest executable registered with ctest as a single test named
# `name`, so `ctest -R name` runs exactly that module's tests. TIMEOUT
# (default 300 s) is multiplied by ORVEL_TEST_TIME_FACTOR (4 under tsan, 3
# under asan).
# With ORVEL_BUILD_TESTS off the test programs are defined but left out of
# the default build (a build that checks only that the tree compiles and links
# under another compiler; CI's clang build, which also fuzzes).
option(ORVEL_BUILD_TESTS "Build the test programs by default" ON)
function(orvel_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(ORVEL_BUILD_TESTS)
    add_executable(${name} ${ARG_SOURCES})
  else()
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${ORVEL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  orvel_use_pch(${name} test)
  set_property(TARGET ${name} PROPERTY ORVEL_KIND test)
  set_property(GLOBAL APPEND PROPERTY ORVEL_TARGETS ${name})
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * ${ORVEL_TEST_TIME_FACTOR}")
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
  orvel_use_pch(${name} executable)
  set_property(GLOBAL APPEND PROPERTY ORVEL_BENCHMARKS ${name})
  set_property(TARGET ${name} PROPERTY ORVEL_KIND bench)
  set_property(GLOBAL APPEND PROPERTY ORVEL_TARGETS ${name})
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

# orvel_check_links()
# Walks the link graph of every target made by the helpers above and fails
# the configuration when
#   - a library of the product (platform_*, kavrin_*, veyla_*, servers_*; not
#     test support, not a simulated implementation) links a simulated
#     implementation or test support, directly or through others:
#     the apps' libraries see only the platform interfaces, and the
#     executables and tests choose the implementation;
#   - a platform library links anything of the apps, the servers or testing;
#   - a server library links client code (kavrin_*, veyla_*);
#   - kavrin_* links veyla_* or the other way round.
function(_orvel_link_closure target out)
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(NOT TARGET ${t})
      continue()
    endif()
    get_target_property(alias ${t} ALIASED_TARGET)
    if(alias)
      set(t ${alias})
    endif()
    get_target_property(type ${t} TYPE)
    set(deps "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND deps ${direct})
      endif()
    endif()
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND deps ${iface})
    endif()
    foreach(d ${deps})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" d "${d}")
      if(TARGET ${d} AND NOT d IN_LIST seen)
        get_target_property(kind ${d} ORVEL_KIND)
        if(kind)
          list(APPEND seen ${d})
          list(APPEND todo ${d})
        endif()
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(orvel_check_links)
  # The product's libraries; helpers of other folders (fuzzing, say) may link
  # what they exercise.
  set(product "^(platform|kavrin|veyla|servers)_")
  get_property(targets GLOBAL PROPERTY ORVEL_TARGETS)
  set(errors "")
  foreach(t ${targets})
    get_target_property(kind ${t} ORVEL_KIND)
    if(NOT kind STREQUAL "library")
      continue()
    endif()
    _orvel_link_closure(${t} closure)
    foreach(d ${closure})
      get_target_property(dkind ${d} ORVEL_KIND)
      set(why "")
      if(dkind STREQUAL "sim" AND t MATCHES "${product}")
        set(why "a simulated implementation: only executables and tests link it")
      elseif(dkind STREQUAL "testlib" AND t MATCHES "${product}")
        set(why "test support: only tests link it")
      elseif(t MATCHES "^platform_" AND d MATCHES "^(kavrin_|veyla_|servers_|orvel_testing)")
        set(why "the platform knows nothing of the apps, the servers or the test helpers")
      elseif(t MATCHES "^servers_" AND d MATCHES "^(kavrin_|veyla_)")
        set(why "the reference peers do not depend on client code")
      elseif((t MATCHES "^kavrin_" AND d MATCHES "^veyla_") OR (t MATCHES "^veyla_" AND d MATCHES "^kavrin_"))
        set(why "the two apps know nothing of each other")
      endif()
      if(why)
        list(APPEND errors "  ${t} links ${d}: ${why}")
      endif()
    endforeach()
  endforeach()
  if(errors)
    list(JOIN errors "\n" text)
    message(FATAL_ERROR "layering: forbidden links\n${text}")
  endif()
endfunction()
