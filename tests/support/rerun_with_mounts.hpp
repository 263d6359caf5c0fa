#pragma once
// The running test once more, in a process of its own with a mount namespace of its own, after
// shell commands made mounts there that the whole process is to see (a user database bound over
// /etc/group, a file system that keeps fixed modes): nothing outside it sees them, and they go
// with it. The test reruns through the same test program, where mounts_folder() gives the folder
// the mounts were made in, and then checks what it is about. Mounts take root.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace qv::testing {

// In the run rerun_with_mounts() started: the folder it was given, which holds what the mounts
// were made of and where.
inline std::optional<std::filesystem::path> mounts_folder() {
  const char* folder = std::getenv("QV_TEST_MOUNTS_FOLDER");
  if (folder == nullptr) return std::nullopt;
  return std::filesystem::path(folder);
}

// Runs the current test again after `set_up` (shell commands) ran in a new mount namespace, and
// `take_down` after it. The script goes to `folder`; paths in the commands need no quoting. Gives the test program's exit status (0: the
// test passed there), or why it could not be made.
inline std::expected<int, std::string> rerun_with_mounts(const std::filesystem::path& folder, const std::string& set_up,
                                                         const std::string& take_down = "") {
  if (::geteuid() != 0) return std::unexpected(std::string("mounts take root"));
  if (std::system("unshare -m true >/dev/null 2>&1") != 0) return std::unexpected(std::string("no mount namespace here"));
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::filesystem::path script = folder / "rerun-with-mounts.sh";
  {
    std::ofstream out(script);
    out << "mount --make-rprivate / || exit 97\n"
        << "{ " << set_up << "\n} || exit 98\n"
        << "QV_TEST_MOUNTS_FOLDER='" << folder.string() << "' /proc/" << ::getpid() << "/exe --gtest_brief=1 --gtest_filter='"
        << test->test_suite_name() << "." << test->name() << "'\n"
        << "status=$?\n"
        << take_down << "\n"
        << "exit $status\n";
  }
  const std::string command = "unshare -m sh '" + script.string() + "'";
  const int raw = std::system(command.c_str());
  if (raw == -1 || !WIFEXITED(raw)) return std::unexpected(std::string("the rerun did not end by itself"));
  const int status = WEXITSTATUS(raw);
  if (status == 97) return std::unexpected(std::string("mounts stay shared"));
  if (status == 98) return std::unexpected("the mounts could not be made: " + set_up);
  return status;
}

}  // namespace qv::testing
