#include "qv/shell_core/desktop_entry.hpp"

#include <algorithm>
#include <string>

#include "qv/platform/system/atomic_file.hpp"

namespace qv::shell_core {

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
  if (auto current = platform::read_file(file); current && *current == text) return false;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected("cannot create " + folder.string() + ": " + ec.message());
  if (auto written = platform::write_file_atomic(file, text); !written) return std::unexpected(written.error().message);
  return true;
}

}  // namespace qv::shell_core
