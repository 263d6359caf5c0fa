#pragma once
// Running a program (argv, no shell) and capturing its standard output within a time limit.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qv::diagnostics::detail {

struct ChildOutput {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string out;
};

// Looks the program up in the absolute PATH entries (platform::find_program) and starts it with
// platform::child_environment; none when it cannot be started or ran past `limit` (then killed).
std::optional<ChildOutput> run_and_capture(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

}  // namespace qv::diagnostics::detail
