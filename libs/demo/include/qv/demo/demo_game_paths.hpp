#pragma once
// The path texts of the demo's game installs. Seeded installs keep their Windows-form folders; a
// folder added on this computer is a real absolute path of this system.
#include <string>
#include <string_view>

namespace qv::demo {

// White space trimmed at both ends, then every trailing "\" and "/" removed; nothing else changes.
std::string trim_demo_folder(std::string_view path);

// An absolute folder: "X:\" or "X:/" followed by more, a network path ("\\server\share"), or a
// path of this system that starts at its root.
bool is_absolute_demo_folder(std::string_view path);

// The same folder by text, letter case folded (full Unicode, as install keys fold it).
bool same_demo_folder(std::string_view a, std::string_view b);

// "inst_" and the low 40 bits of the 64-bit FNV-1a hash of the lower-cased folder, 10 hexadecimal
// digits ("D:\Games\GTA VI" gives "inst_c306016a8f").
std::string demo_install_id(std::string_view root);

// "{drive}\QuorvelData\{id}", the drive as typed when the folder starts with one, else "C:".
std::string demo_staging_root(std::string_view root, std::string_view install_id);

}  // namespace qv::demo
