#include "qv/demo/demo_game_paths.hpp"

#include <fmt/format.h>

#include "qv/demo/demo_ids.hpp"
#include "qv/platform/ascii.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::demo {

namespace {

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string trim_demo_folder(std::string_view path) {
  std::string_view text = platform::trim(path);
  while (!text.empty() && separator(text.back())) text.remove_suffix(1);
  return std::string(text);
}

bool is_absolute_demo_folder(std::string_view path) {
  if (path.size() > 3 && ascii_letter(path[0]) && path[1] == ':' && separator(path[2])) return true;
  if (path.size() > 2 && path.starts_with("\\\\")) return true;
  return path.size() > 1 && path[0] == '/';
}

bool same_demo_folder(std::string_view a, std::string_view b) { return platform::ascii_iequal(a, b); }

std::string demo_install_id(std::string_view root) {
  const std::uint64_t low40 = fnv1a64(platform::ascii_lower(root)) & 0xFF'FFFF'FFFFull;
  return fmt::format("inst_{:010x}", low40);
}

std::string demo_staging_root(std::string_view root, std::string_view install_id, const std::filesystem::path& data_dir) {
  if (root.starts_with('/')) return (data_dir / "QuorvelData" / std::string(install_id)).string();
  const std::string_view drive = root.size() >= 2 && root[1] == ':' ? root.substr(0, 2) : std::string_view("C:");
  return fmt::format("{}\\QuorvelData\\{}", drive, install_id);
}

DemoSeedFolders demo_seed_folders(const std::filesystem::path& data_dir, std::string_view steam_id) {
  DemoSeedFolders out;
#ifdef _WIN32
  (void)data_dir;
  out.steam_root = R"(C:\Program Files (x86)\Steam\steamapps\common\Grand Theft Auto VI)";
  out.epic_root = R"(C:\Program Files\Epic Games\GTAVI)";
  out.steam_staging = demo_staging_root(out.steam_root, steam_id, data_dir);
#else
  // Linux has no "C:\Program Files": the two games lie under a "games" folder of the demo data,
  // laid out as the two stores lay out their games, and the staging folder of a game whose folder
  // starts with "/" is in the demo data too, as there is no drive root to put it at.
  const std::filesystem::path games = data_dir / "games";
  out.steam_root = (games / "Steam" / "steamapps" / "common" / "Grand Theft Auto VI").string();
  out.epic_root = (games / "Epic Games" / "GTAVI").string();
  out.steam_staging = demo_staging_root(out.steam_root, steam_id, data_dir);
#endif
  return out;
}

}  // namespace qv::demo
