#pragma once
// Stopping the program on a broken invariant: the message goes through the panic reporter that
// the crash hook installs at start (a log line "panic: {}" and an app crash report) or, before
// one is installed, to the log as an error; then it is written on standard error, and the process
// ends with exit code 101.
#include <source_location>
#include <string_view>

namespace qv::platform {

[[noreturn]] void panic(std::string_view message, std::source_location where = std::source_location::current());

}  // namespace qv::platform
