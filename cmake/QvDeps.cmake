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
