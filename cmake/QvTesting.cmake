find_package(GTest REQUIRED)
include(GoogleTest)

# The window under Xvfb has no GPU: WebKit's accelerated compositing would draw through Mesa's
# software GL, whose threads now and then crash the page's web process mid-test (the program then
# loads the page again, and the road under test times out). The window, program and end-to-end
# tests draw the page without it, and with Skia painting on the processor: its GPU painting threads
# went through the same software GL and crashed the web process the same way.
set(QV_XVFB_WEBKIT_ENV "WEBKIT_DISABLE_COMPOSITING_MODE=1;WEBKIT_SKIA_ENABLE_CPU_RENDERING=1")

# Every test program of the build, and the programs they start: for a build that runs only its
# tests (the ThreadSanitizer build), without the program and the window.
add_custom_target(qv_test_programs)

# Tests find their fixtures through qv::testing::test_data_dir(), the one object whose compile
# command names the checkout: the compiler cache then serves every test file of a new clone.
add_library(qv_test_data_dir STATIC ${PROJECT_SOURCE_DIR}/tests/support/test_data_dir.cpp)
target_link_libraries(qv_test_data_dir PRIVATE qv_options)
target_compile_definitions(qv_test_data_dir PRIVATE QV_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
set_target_properties(qv_test_data_dir PROPERTIES UNITY_BUILD OFF QV_ADDRESS_SANITIZER_ONLY ON)

# Test files are compiled in larger batches than the libraries' sources: most of a test file's
# compile is the fixtures and fakes it shares with the other files of its program, which a batch
# reads once.
set(QV_TEST_UNITY_BATCH_SIZE 16 CACHE STRING "Test files per batch of a unity build")

# qv_add_test(<name> SOURCES ... DEPS ...): one test program, registered with CTest as one test.
function(qv_add_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE qv_options ${A_DEPS} qv_test_data_dir GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT 900)
  set_target_properties(${name} PROPERTIES QV_ADDRESS_SANITIZER_ONLY ON UNITY_BUILD_BATCH_SIZE ${QV_TEST_UNITY_BATCH_SIZE})
  qv_use_precompiled_headers(${name} tests)
  add_dependencies(qv_test_programs ${name})
endfunction()

# qv_add_test_fixtures(<name> SOURCES ... DEPS ... INCLUDES ...): fakes and fixtures that several
# test programs share, compiled once into a library they all link instead of in each program.
function(qv_add_test_fixtures name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;INCLUDES" ${ARGN})
  add_library(${name} STATIC EXCLUDE_FROM_ALL ${A_SOURCES})
  target_link_libraries(${name} PRIVATE qv_options ${A_DEPS} qv_test_data_dir GTest::gmock GTest::gtest)
  target_include_directories(${name} PRIVATE ${A_INCLUDES})
  set_target_properties(${name} PROPERTIES QV_ADDRESS_SANITIZER_ONLY ON UNITY_BUILD_BATCH_SIZE ${QV_TEST_UNITY_BATCH_SIZE})
  if(CMAKE_POSITION_INDEPENDENT_CODE)
    # Linked into programs only, and sharing the tests' precompiled header, which is built for them.
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${name} PRIVATE -fPIE)
  endif()
  qv_use_precompiled_headers(${name} tests)
endfunction()
