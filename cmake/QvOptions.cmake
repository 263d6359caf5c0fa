# Compiler flags shared by every target of the project.
add_library(qv_options INTERFACE)
target_compile_options(qv_options INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic>
  $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<BOOL:${QV_WERROR}>>:-Werror>)
if(QV_UNITY_BUILD)
  # In a batch every file but the batch's own counts as a header, so GCC would warn about
  # coroutine frames and lambdas that hold types of a file's anonymous namespace.
  target_compile_options(qv_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()
if(QV_SANITIZE)
  # GCC's flow analysis reports false "maybe uninitialized" warnings inside std::optional and
  # std::variant once the sanitizers instrument the code; the normal build keeps the warning.
  target_compile_options(qv_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined $<$<COMPILE_LANGUAGE:CXX>:-Wno-maybe-uninitialized>)
  target_link_options(qv_options INTERFACE -fsanitize=address,undefined)
endif()

# qv_add_library(<name> SOURCES ... DEPS ...): a static library qv_<name> with alias qv::<name>
# and its public headers in libs/<name>/include.
function(qv_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(qv_${name} STATIC ${A_SOURCES})
  add_library(qv::${name} ALIAS qv_${name})
  target_include_directories(qv_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(qv_${name} PUBLIC qv_options ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()
