# Third-party packages, all from Debian.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)
# cpp-httplib, for the test servers and clients (and benchmarks): Debian's shared library is built
# with OpenSSL, zlib and Brotli support, which change the layout of its classes (httplib::Client is
# 16 bytes in the library, 8 without the definitions), so every file that includes its header must
# see the definitions the library was built with. They come from its pkg-config file; the target is
# named as the library, so that linking "cpp-httplib" brings them along.
pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
add_library(cpp-httplib INTERFACE IMPORTED GLOBAL)
target_link_libraries(cpp-httplib INTERFACE PkgConfig::CPPHTTPLIB OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB
  PkgConfig::BROTLI Threads::Threads)
# The desktop's secret store (Secret Service over D-Bus).
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)

# Standalone asio (header only; it configures itself as standalone): the async runtime.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(qv_asio INTERFACE)
add_library(asio::asio ALIAS qv_asio)
target_include_directories(qv_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_link_libraries(qv_asio INTERFACE Threads::Threads)
# asio decides between aligned_alloc/free and operator new/delete by a macro of the standard
# library that is only defined once a standard header was read, so a file that includes asio first
# chose differently from the others and memory allocated by one was released by the other's inline
# code. Every file makes the same choice here.
target_compile_definitions(qv_asio INTERFACE ASIO_HAS_STD_ALIGNED_ALLOC=1)
# asio's non-template functions are compiled once, in the platform library (src/asio_library.cpp),
# rather than read and compiled again in every file that includes asio.
target_compile_definitions(qv_asio INTERFACE ASIO_SEPARATE_COMPILATION)

# The program's memory allocator: mimalloc takes the place of the C library's malloc in the program
# and in the benchmarks that measure it; the sanitizer builds keep the allocators of their own. On
# a library of 10,000 mods, started again, the first answers came 30 to 40 % sooner with it (the
# deploy preview 365 -> 240 ms, the library list 230 -> 150 ms, the load order 245 -> 155 ms),
# the many small records a start reads and the page's answers being allocated and freed faster.
if(NOT QV_SANITIZE AND NOT QV_TSAN)
  find_package(mimalloc 2.0 REQUIRED)
endif()
function(qv_use_program_allocator target)
  if(TARGET mimalloc)
    # Linked as a shared library, it answers the program's malloc and free before the C library.
    target_link_libraries(${target} PRIVATE mimalloc)
  endif()
endfunction()
