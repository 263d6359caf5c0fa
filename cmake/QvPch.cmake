# Precompiled headers: the standard-library, fmt and asio headers that nearly every file reads
# are compiled once per build and shared by every library (and, with gtest, every test program)
# instead of being parsed again in every batch of a unity build. Off by default, since a change of
# the shared header list rebuilds everything; the CI's clean builds turn it on.
option(QV_PRECOMPILE_HEADERS "Compile the common library headers once and share them" OFF)

set(QV_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <expected> <filesystem> <functional>
  <map> <memory> <mutex> <optional> <set> <span> <string> <string_view> <system_error> <utility>
  <variant> <vector>
  <fmt/format.h> <asio/any_io_executor.hpp> <asio/awaitable.hpp> <asio/co_spawn.hpp>
  <asio/detached.hpp> <asio/steady_timer.hpp> <asio/use_awaitable.hpp>)

if(QV_PRECOMPILE_HEADERS)
  # ccache caches compiles that use the precompiled header only with -fpch-preprocess (and the
  # pch_defines,time_macros sloppiness that scripts/test sets).
  # -pthread everywhere: a header precompiled without _REENTRANT can't serve a file that has it.
  target_compile_options(qv_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess> -pthread)
  # The owners of the shared headers: built with exactly the flags and definitions of the targets
  # that reuse them (every project target links the platform library's dependencies).
  add_library(qv_pch_libs OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch_anchor.cpp)
  target_link_libraries(qv_pch_libs PRIVATE qv_options fmt::fmt spdlog::spdlog Threads::Threads asio::asio)
  target_precompile_headers(qv_pch_libs PRIVATE ${QV_PCH_HEADERS})
  set_target_properties(qv_pch_libs PROPERTIES UNITY_BUILD OFF)
  if(QV_BUILD_TESTS)
    add_library(qv_pch_tests OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch_anchor.cpp)
    target_link_libraries(qv_pch_tests PRIVATE qv_options fmt::fmt spdlog::spdlog Threads::Threads asio::asio
      GTest::gmock GTest::gtest)
    target_precompile_headers(qv_pch_tests PRIVATE ${QV_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
    set_target_properties(qv_pch_tests PROPERTIES UNITY_BUILD OFF QV_ADDRESS_SANITIZER_ONLY ON)
    if(CMAKE_POSITION_INDEPENDENT_CODE)
      # Its users are programs, compiled as position-independent executables, not library code.
      set_target_properties(qv_pch_tests PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(qv_pch_tests PRIVATE -fPIE)
    endif()
  endif()
endif()

# qv_use_precompiled_headers(<target> libs|tests)
function(qv_use_precompiled_headers target kind)
  if(QV_PRECOMPILE_HEADERS)
    target_precompile_headers(${target} REUSE_FROM qv_pch_${kind})
  endif()
endfunction()
