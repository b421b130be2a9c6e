# Precompiled headers: the third-party and standard headers that nearly every
# file includes (the JSON library, fmt, the standard containers; for tests
# also GoogleTest and GoogleMock) are parsed once per build instead of once per
# file, which cuts the processor time of a whole build by about a third.
#
# A precompiled header is only valid for files compiled with the same
# settings, so there is one donor target per kind of target, with the same
# flags as its users: libraries (position-independent code), executables and
# benchmarks (position-independent executables) and tests (the same, with
# GoogleTest's definitions). Every target made by the helpers in orvel.cmake
# reuses its kind's header (orvel_use_pch); a mismatch is an invalid-header
# warning, which -Werror turns into an error rather than a silent slow build.
#
# On by default for Debug builds with g++ without a compiler launcher (the
# test builds, plain and with sanitizers). Off for clang (its header checks
# differ, and the clang builds are the short ones), under a launcher such as
# ccache, which caches files built with precompiled headers only with extra
# settings (a developer build with ccache is fast anyway), and for optimised
# builds: headers read from a precompiled header no longer count as system
# headers, and g++ 12 at -O3 then reports its known false overflows inside
# std::string as errors.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT CMAKE_CXX_COMPILER_LAUNCHER AND CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(_orvel_pch_default ON)
else()
  set(_orvel_pch_default OFF)
endif()
option(ORVEL_PCH "Precompile the common third-party and standard headers" ${_orvel_pch_default})

set(ORVEL_PCH_HEADERS
  <algorithm> <any> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <deque> <filesystem>
  <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string>
  <string_view> <thread> <unordered_map> <utility> <variant> <vector>
  <fmt/format.h> <nlohmann/json.hpp>)

if(ORVEL_PCH)
  set(_pch_dir ${PROJECT_SOURCE_DIR}/cmake/pch)
  add_library(orvel_pch_library STATIC ${_pch_dir}/library.cpp)
  add_executable(orvel_pch_executable ${_pch_dir}/main.cpp)
  add_executable(orvel_pch_test ${_pch_dir}/main.cpp)
  foreach(donor orvel_pch_library orvel_pch_executable orvel_pch_test)
    target_compile_options(${donor} PRIVATE ${ORVEL_WARNINGS})
    target_link_libraries(${donor} PRIVATE fmt::fmt nlohmann_json::nlohmann_json)
    set_target_properties(${donor} PROPERTIES EXCLUDE_FROM_ALL ON)
  endforeach()
  target_precompile_headers(orvel_pch_library PRIVATE ${ORVEL_PCH_HEADERS})
  target_precompile_headers(orvel_pch_executable PRIVATE ${ORVEL_PCH_HEADERS})
  target_link_libraries(orvel_pch_test PRIVATE GTest::gmock GTest::gtest)
  target_precompile_headers(orvel_pch_test PRIVATE ${ORVEL_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
endif()
