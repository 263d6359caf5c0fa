#include "qv/commands/desktop/opener.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "qv/game/process_launcher.hpp"
#include "qv/platform/system/folder_owners.hpp"

namespace qv::commands {

UriLauncher system_uri_launcher() {
  return [](const std::string& uri) -> std::expected<void, std::string> {
    static const game::PosixProcessLauncher launcher;
    auto opened = launcher.open(uri);
    if (!opened) return std::unexpected(opened.error().text());
    return {};
  };
}

std::string file_uri_of(const std::filesystem::path& path) {
  std::string out = "file://";
  for (unsigned char c : path.string()) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 std::strchr("/-._~!$&'()*+,;=:@", c) != nullptr;
    if (plain && c != 0) out.push_back(static_cast<char>(c));
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

std::expected<void, OpenFailure> open_folder_in_shell(const std::filesystem::path& folder, const UriLauncher& launch) {
  const std::string text = folder.string();
  if (text.empty() || text.front() != '/') return std::unexpected(OpenFailure{fmt::format("\"{}\" is not an absolute folder path", text)});
  // Only a real folder goes to the desktop. A link, or a file where the folder should be (a mod's
  // or the library's contents can put either there), would open with the program the desktop
  // associates with it, and for a script or a launcher file that means running it.
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(OpenFailure{std::string(std::strerror(errno))});
  if (S_ISLNK(st.st_mode)) return std::unexpected(OpenFailure{"the path is a link, not a folder"});
  if (!S_ISDIR(st.st_mode)) return std::unexpected(OpenFailure{"the path is not a folder"});
  // The desktop looks the path up again, later, and opens whatever stands there then with its
  // program (a trailing "/" does not stop it: the desktop's file layer drops it). Where another
  // user can change the way to the folder, they could put a file or a program in its place in
  // between; such a folder is not handed over.
  if (!platform::check_folder_chain(folder, {})) {
    return std::unexpected(OpenFailure{"another user can change the folder or one above it"});
  }
  if (auto launched = launch(file_uri_of(folder)); !launched) return std::unexpected(OpenFailure{std::move(launched.error())});
  return {};
}

backend::AppError opener_error(std::string_view words, const OpenFailure& failure) {
  return backend::AppError{core_types::ErrorCode::Internal, fmt::format("{}: {}", words, failure.reason), std::nullopt};
}

}  // namespace qv::commands
