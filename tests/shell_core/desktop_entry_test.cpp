#include "qv/shell_core/desktop_entry.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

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

}  // namespace
}  // namespace qv::shell_core
