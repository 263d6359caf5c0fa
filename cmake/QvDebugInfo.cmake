# Debug information kept beside a program instead of inside it: after each link the program's
# DWARF sections move to "<program>.debug" in the same folder and the program keeps a
# .gnu_debuglink to it, so gdb and other debuggers still find it while the program a user runs is
# only its code and data. On by default for the build type that carries debug information into an
# optimised program; test and sanitizer builds keep theirs in place.
if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
  set(QV_SEPARATE_DEBUG_INFO_DEFAULT ON)
else()
  set(QV_SEPARATE_DEBUG_INFO_DEFAULT OFF)
endif()
option(QV_SEPARATE_DEBUG_INFO "Move each program's debug information to <program>.debug beside it"
       ${QV_SEPARATE_DEBUG_INFO_DEFAULT})

# Moves the debug information of an executable target to "<file>.debug" after every link.
function(qv_keep_debug_info_apart target)
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "qv_keep_debug_info_apart(${target}) needs objcopy (binutils)")
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug --compress-debug-sections=zlib
            $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug $<TARGET_FILE:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    COMMENT "Moving the debug information of ${target} to $<TARGET_FILE_NAME:${target}>.debug"
    VERBATIM)
endfunction()
