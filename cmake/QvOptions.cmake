# Compiler flags shared by every target of the project.
add_library(qv_options INTERFACE)
target_compile_options(qv_options INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic>
  $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<BOOL:${QV_WERROR}>>:-Werror>)
# __FILE__ and std::source_location name a file relative to the checkout: a unity batch includes
# its files by their full paths, which would put the checkout's folder into every test object (the
# tests' assertions record their file) and every report's location, and the compiler cache of
# another clone of the tree would then miss them all.
target_compile_options(qv_options INTERFACE -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
# GCC collects its garbage whenever its heap has grown by a fixed share past a floor (128 MB on any
# machine with a gigabyte or more). The units of this tree need 300 MB to 3 GB, so each compile
# stopped several times to collect: with a floor of 512 MB they compile in about 8% less time
# (measured on a sample of the tree's units) for up to a fifth more memory.
target_compile_options(qv_options INTERFACE
  "$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:--param=ggc-min-heapsize=524288>")
if(QV_UNITY_BUILD)
  # In a batch every file but the batch's own counts as a header, so GCC would warn about
  # coroutine frames and lambdas that hold types of a file's anonymous namespace.
  target_compile_options(qv_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()
if(QV_SANITIZE)
  # GCC's flow analysis reports false "maybe uninitialized" warnings inside std::optional and
  # std::variant once the sanitizers instrument the code; the normal build keeps the warning.
  # Test programs are compiled with AddressSanitizer only: UndefinedBehaviorSanitizer makes their
  # compile half as long again, and the library code they exercise keeps both.
  set(qv_ubsan_here "$<NOT:$<BOOL:$<TARGET_PROPERTY:QV_ADDRESS_SANITIZER_ONLY>>>")
  # The test programs' own code is compiled without optimisation in the sanitizer builds: the
  # library code they drive keeps the build's level, and a test's body runs once, while optimising
  # it took about 8% of its compile.
  set(qv_test_code "$<BOOL:$<TARGET_PROPERTY:QV_ADDRESS_SANITIZER_ONLY>>")
  target_compile_options(qv_options INTERFACE -fsanitize=address -fno-omit-frame-pointer
    "$<${qv_ubsan_here}:-fsanitize=undefined;-fno-sanitize-recover=undefined>"
    "$<${qv_test_code}:-O0>" $<$<COMPILE_LANGUAGE:CXX>:-Wno-maybe-uninitialized>)
  target_link_options(qv_options INTERFACE -fsanitize=address,undefined)
endif()
if(QV_TSAN)
  if(QV_SANITIZE)
    message(FATAL_ERROR "QV_TSAN and QV_SANITIZE can't be combined: ThreadSanitizer runs alone")
  endif()
  # ThreadSanitizer: every data race, a race on asio's cancellation slots and timers among them,
  # is reported with both threads' stacks. GCC warns that it does not instrument
  # std::atomic_thread_fence; the project's code has none, and asio's uses of it are in code that
  # also takes its own locks.
  # Test code without optimisation, as in the sanitizer build.
  target_compile_options(qv_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer
    "$<$<BOOL:$<TARGET_PROPERTY:QV_ADDRESS_SANITIZER_ONLY>>:-O0>"
    $<$<COMPILE_LANGUAGE:CXX>:-Wno-maybe-uninitialized -Wno-tsan>)
  target_link_options(qv_options INTERFACE -fsanitize=thread)
endif()

# qv_add_library(<name> [OWN_PCH] SOURCES ... DEPS ...): a static (QV_SHARED_LIBS: shared) library qv_<name> with alias
# qv::<name> and its public headers in libs/<name>/include. OWN_PCH: the library precompiles its own
# headers instead of sharing the common ones.
function(qv_add_library name)
  cmake_parse_arguments(A "OWN_PCH" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(QV_SHARED_LIBS)
    add_library(qv_${name} SHARED ${A_SOURCES})
  else()
    add_library(qv_${name} STATIC ${A_SOURCES})
  endif()
  add_library(qv::${name} ALIAS qv_${name})
  target_include_directories(qv_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(qv_${name} PUBLIC qv_options ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  if(NOT A_OWN_PCH)
    qv_use_precompiled_headers(qv_${name} libs)
  endif()
endfunction()
