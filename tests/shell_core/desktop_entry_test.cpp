#include "qv/shell_core/desktop_entry.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "qv/platform/system/atomic_file.hpp"

namespace qv::shell_core {
namespace {

namespace fs = std::filesystem;

TEST(DesktopEntry, HandlesTheSchemeAndQuotesTheProgram) {
  auto text = desktop_entry_text("/opt/Quorvel VI/quorvel");
  EXPECT_NE(text.find("\nExec=\"/opt/Quorvel VI/quorvel\" %u\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nMimeType=x-scheme-handler/quorvel;\n"), std::string::npos);
  auto odd = desktop_entry_text("/home/u/a$b\"c%d/quorvel");
  EXPECT_NE(odd.find("Exec=\"/home/u/a\\\\$b\\\\\"c%%d/quorvel\" %u"), std::string::npos) << odd;
  // The exec quoting's backslash and the string's own escaping of both: four in the file.
  auto slash = desktop_entry_text("/home/u/a\\b/quorvel");
  EXPECT_NE(slash.find("Exec=\"/home/u/a\\\\\\\\b/quorvel\" %u"), std::string::npos) << slash;

  std::map<std::string, std::string> vars = {{"HOME", "/home/u"}};
  platform::EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  EXPECT_EQ(desktop_entry_folder(env), fs::path("/home/u/.local/share/applications"));
  vars["XDG_DATA_HOME"] = "/data";
  EXPECT_EQ(desktop_entry_folder(env), fs::path("/data/applications"));
  vars["XDG_DATA_HOME"] = "relative";
  EXPECT_EQ(desktop_entry_folder(env), fs::path("/home/u/.local/share/applications"));
}

TEST(DesktopEntry, WrittenOnceAndAgainWhenTheProgramMoves) {
  fs::path dir = fs::temp_directory_path() / ("qv-desktop-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  EXPECT_EQ(install_desktop_entry(dir / "applications", "/opt/q/quorvel"), true);
  EXPECT_EQ(install_desktop_entry(dir / "applications", "/opt/q/quorvel"), false);
  EXPECT_EQ(install_desktop_entry(dir / "applications", "/opt/r/quorvel"), true);
  EXPECT_EQ(*platform::read_file(dir / "applications" / "quorvel.desktop"), desktop_entry_text("/opt/r/quorvel"));
  EXPECT_FALSE(install_desktop_entry(dir / "applications", "/opt/q\n/quorvel"));
  fs::remove_all(dir);
}

// The entry outlives the run: whoever can put a program of their own under the program's name, in
// a folder they can write or, once the program's folder is gone, in a shared sticky one (an
// AppImage's mount point in /tmp), would be started with every "quorvel://" link a web page opens.
// No entry is written for such a program, and the one that names it already is taken away. The
// folders are made beside this test program, in the build folder: the temporary folder is sticky.
TEST(DesktopEntry, NotForAProgramWhoseNameAnotherUserCouldTake) {
  const fs::path dir = fs::read_symlink("/proc/self/exe").parent_path() / ("qv-desktop-owner-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const fs::path entries = dir / "applications";
  const fs::path entry = entries / std::string(kDesktopEntryName);
  constexpr fs::perms kOpen = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec;  // 0755
  const struct {
    const char* folder;
    fs::perms mode;
    bool written;
  } cases[] = {
      {"own", kOpen, true},
      {"shared", fs::perms::all, false},                          // 0777
      {"sticky", fs::perms::all | fs::perms::sticky_bit, false},  // 1777, as /tmp
  };
  for (const auto& c : cases) {
    fs::remove_all(entries);
    const fs::path top = dir / c.folder;
    fs::create_directories(top / "bin");
    fs::permissions(dir, kOpen);
    const fs::path program = top / "bin" / "quorvel";
    ASSERT_TRUE(platform::write_file_atomic(program, "#!/bin/sh\n")) << c.folder;
    fs::permissions(program, kOpen);
    fs::permissions(top, c.mode);
    auto installed = install_desktop_entry(entries, program);
    EXPECT_EQ(installed.has_value(), c.written) << c.folder;
    EXPECT_EQ(fs::exists(entry), c.written) << c.folder;
    if (!c.written) {
      // An entry an earlier start wrote for the same program goes; one for another program stays.
      fs::create_directories(entries);
      ASSERT_TRUE(platform::write_file_atomic(entry, desktop_entry_text(program))) << c.folder;
      EXPECT_FALSE(install_desktop_entry(entries, program)) << c.folder;
      EXPECT_FALSE(fs::exists(entry)) << c.folder;
      ASSERT_TRUE(platform::write_file_atomic(entry, desktop_entry_text("/opt/q/quorvel"))) << c.folder;
      EXPECT_FALSE(install_desktop_entry(entries, program)) << c.folder;
      EXPECT_EQ(*platform::read_file(entry), desktop_entry_text("/opt/q/quorvel")) << c.folder;
    }
    fs::permissions(top, kOpen);
  }
  // The program file itself open to everyone's writes.
  fs::remove_all(entries);
  const fs::path open_program = dir / "own" / "bin" / "quorvel";
  fs::permissions(open_program, fs::perms::all);
  EXPECT_FALSE(install_desktop_entry(entries, open_program));
  EXPECT_FALSE(fs::exists(entry));
  fs::remove_all(dir);
}

// The program file is another user's to change as well when a group with other users in it may
// write it, or when its ACL lets one of them write it: such a program gets no entry either.
TEST(DesktopEntry, NotForAProgramAGroupOrAnAclLetsOthersChange) {
  const fs::path dir = fs::read_symlink("/proc/self/exe").parent_path() / ("qv-desktop-writers-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const fs::path entries = dir / "applications";
  const fs::path program = dir / "bin" / "quorvel";
  fs::create_directories(program.parent_path());
  constexpr fs::perms kOpen = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec;  // 0755
  fs::permissions(dir, kOpen);
  fs::permissions(program.parent_path(), kOpen);
  // A group other than this user's own, which the program file can be given: the group of no
  // one (nobody's own) for root, else one of this user's other groups.
  std::optional<gid_t> shared;
  if (::geteuid() == 0) {
    shared = 65534;
  } else {
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    groups.resize(static_cast<std::size_t>(std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    for (gid_t g : groups)
      if (g != ::getegid()) shared = g;
  }
  const struct {
    const char* name;
    std::string acl;       // for setfacl -m
    bool group_writes;     // 0775 with the shared group
    bool written;
  } cases[] = {
      {"own", "", false, true},
      {"acl", "u:nobody:rw", false, false},
      {"group", "", true, false},
  };
  for (const auto& c : cases) {
    fs::remove_all(entries);
    fs::remove(program);
    ASSERT_TRUE(platform::write_file_atomic(program, "#!/bin/sh\n")) << c.name;
    fs::permissions(program, kOpen);
    if (!c.acl.empty()) {
      const std::string command = "setfacl -m '" + c.acl + "' '" + program.string() + "'";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    if (c.group_writes) {
      if (!shared) continue;  // no group to give it
      ASSERT_EQ(::lchown(program.c_str(), static_cast<uid_t>(-1), *shared), 0) << std::strerror(errno);
      fs::permissions(program, kOpen | fs::perms::group_write);
    }
    auto installed = install_desktop_entry(entries, program);
    EXPECT_EQ(installed.has_value(), c.written) << c.name << ": " << (installed ? "" : installed.error());
    EXPECT_EQ(fs::exists(entries / std::string(kDesktopEntryName)), c.written) << c.name;
    if (!installed) {
      EXPECT_NE(installed.error().find("other users can change the program"), std::string::npos) << installed.error();
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qv::shell_core
