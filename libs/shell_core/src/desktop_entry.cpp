#include "qv/shell_core/desktop_entry.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>

#include "qv/platform/system/atomic_file.hpp"
#include "qv/platform/system/folder_owners.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::shell_core {

namespace {

// Why the desktop may not be handed `program` for the links it opens, if it may not. The entry
// stays after this run, and the desktop starts whatever then has the program's name, with no
// check of its own: a program another user can write, or one in a folder they can write, would
// have their program started with every "quorvel://" link a web page opens. A shared sticky folder
// on the way (/tmp, where an AppImage is mounted while it runs) keeps the name only as long as it
// is there: once it is gone, or cleared away, anyone can make a folder of their own under it.
std::optional<std::string> program_name_others_could_take(const std::filesystem::path& program) {
  const std::string text = platform::utf8_lossy(program.native());
  struct stat st {};
  // A name nothing has yet is judged by the folders that would hold it. The program file itself
  // is judged as a folder on the way is, not by its bits for everyone alone: a program that a group
  // with other users in it may write (mode 0775 of a shared group), or that its ACL lets another
  // user write ("user:bob:rw-"), is as much theirs to change as one open to everyone.
  std::error_code real_error;
  const std::filesystem::path real = std::filesystem::canonical(program, real_error);
  if (!real_error) {
    if (auto writers = platform::check_entry_writers(real);
        !writers && writers.error().why == platform::UnsafeFolder::Why::WritableByOthers) {
      return "other users can change the program " + text;
    }
  }
  if (auto unsafe = platform::check_folder_chain(program, {}); !unsafe) {
    return "the program " + text + " lies where another user can change it (" +
           platform::utf8_lossy(unsafe.error().folder.native()) + ")";
  }
  for (std::filesystem::path at = program.parent_path(); !at.empty(); at = at.parent_path()) {
    if (::stat(at.c_str(), &st) == 0 && (st.st_mode & S_ISVTX) != 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      return "the program " + text + " lies in the shared folder " + platform::utf8_lossy(at.native()) +
             ", where another user can take its name once it is gone";
    }
    if (at == at.parent_path()) break;
  }
  return std::nullopt;
}

}  // namespace

std::string desktop_entry_text(const std::filesystem::path& program) {
  // Exec quoting: the path in double quotes with ", `, $ and \ escaped by a backslash; then the
  // string value's own escaping doubles each backslash, and "%" is written "%%".
  std::string quoted = "\"";
  for (char c : program.string()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += "\\\\";
    if (c == '%') quoted += '%';
    // A backslash is itself doubled by the string escaping, so it takes four in all.
    quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
  }
  quoted += '"';
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Quorvel VI\n"
         "Comment=Mod manager for Grand Theft Auto VI\n"
         "Exec=" + quoted + " %u\n"
         "Icon=quorvel\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "Categories=Game;Utility;\n"
         "MimeType=x-scheme-handler/quorvel;\n";
}

std::optional<std::filesystem::path> desktop_entry_folder(const platform::EnvLookup& env) {
  if (auto data = env("XDG_DATA_HOME"); data && !data->empty() && data->front() == '/') {
    return std::filesystem::path(*data) / "applications";
  }
  if (auto home = env("HOME"); home && !home->empty() && home->front() == '/') {
    return std::filesystem::path(*home) / ".local" / "share" / "applications";
  }
  return std::nullopt;
}

std::expected<bool, std::string> install_desktop_entry(const std::filesystem::path& folder,
                                                       const std::filesystem::path& program) {
  const std::string path = program.string();
  if (path.empty() || path.front() != '/' ||
      std::ranges::any_of(path, [](unsigned char c) { return c < 0x20 || c == 0x7F; })) {
    return std::unexpected("the program path cannot go into a desktop entry: " + path);
  }
  const std::string text = desktop_entry_text(program);
  const auto file = folder / kDesktopEntryName;
  // Such a program gets no entry, and the one an earlier start wrote for it goes: the links then
  // reach no program rather than one another user put there. An entry for another program stays.
  if (auto refusal = program_name_others_could_take(program)) {
    if (auto current = platform::read_file(file); current && *current == text) {
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
    }
    return std::unexpected(*refusal + "; links are not handed to it");
  }
  if (auto current = platform::read_file(file); current && *current == text) return false;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected("cannot create " + folder.string() + ": " + ec.message());
  if (auto written = platform::write_file_atomic(file, text); !written) return std::unexpected(written.error().message);
  return true;
}

}  // namespace qv::shell_core
