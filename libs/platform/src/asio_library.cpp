// asio's own functions (its schedulers, reactors, sockets and timers), compiled once here instead of
// inline in every file that includes one of its headers: every target builds with
// ASIO_SEPARATE_COMPILATION (the asio::asio target), under which asio's headers only declare them.
#include <asio/impl/src.hpp>
