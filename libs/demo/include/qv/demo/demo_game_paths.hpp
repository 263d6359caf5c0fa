#pragma once
// The path texts of the demo's game installs. The seeded installs' folders are paths of the system
// the program runs on (Windows-form folders on Windows, folders under the demo data folder
// elsewhere), so the path rules of the commands accept them; the demo never touches them. A folder
// added on this computer is a real absolute path of this system.
#include <filesystem>
#include <string>
#include <string_view>

namespace qv::demo {

// White space trimmed at both ends, then every trailing "\" and "/" removed; nothing else changes.
std::string trim_demo_folder(std::string_view path);

// An absolute folder: "X:\" or "X:/" followed by more, a network path ("\\server\share"), or a
// path of this system that starts at its root.
bool is_absolute_demo_folder(std::string_view path);

// The same folder by text, ignoring the case of the letters A-Z only: "É" and "é" stay two folders.
bool same_demo_folder(std::string_view a, std::string_view b);

// "inst_" and the low 40 bits of the 64-bit FNV-1a hash of the folder with A-Z lower-cased, 10 hexadecimal
// digits ("D:\Games\GTA VI" gives "inst_c306016a8f").
std::string demo_install_id(std::string_view root);

// The library folder of an install: "{drive}\QuorvelData\{id}" for a folder that starts with a
// drive (the drive as typed) or a network path ("C:"); for a folder of this system that starts at
// its root, "QuorvelData/{id}" under the demo data folder.
std::string demo_staging_root(std::string_view root, std::string_view install_id, const std::filesystem::path& data_dir);

// The seeded folders: the active Steam install, its library folder, and the Epic install that
// detection finds.
struct DemoSeedFolders {
  std::string steam_root;
  std::string steam_staging;
  std::string epic_root;
};
DemoSeedFolders demo_seed_folders(const std::filesystem::path& data_dir, std::string_view steam_id);

}  // namespace qv::demo
