#pragma once
// Install rule sources ("content/", "readme.txt"), install targets ("<root>:/<path>", e.g.
// "mods:/vehicles/") and the install rule record.
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qv/manifest/install_rules/package_path.hpp"

namespace qv::json {
class Reader;
struct Error;
}  // namespace qv::json

namespace qv::manifest {

enum class InstallRoot { game = 0, mods = 1, scripts = 2, plugins = 3, documents = 4, launcher = 5 };

inline constexpr std::array<InstallRoot, 6> kInstallRoots = {InstallRoot::game,    InstallRoot::mods,
                                                             InstallRoot::scripts, InstallRoot::plugins,
                                                             InstallRoot::documents, InstallRoot::launcher};

std::string_view install_root_name(InstallRoot root);
// Exactly one of the six lower-case names.
std::optional<InstallRoot> parse_install_root(std::string_view name);

struct RuleSource {
  std::string path;  // a valid package path, without the trailing "/"
  bool folder = false;

  std::string to_string() const;  // the path, "/" appended for a folder
  friend bool operator==(const RuleSource&, const RuleSource&) = default;
};

struct InstallTarget {
  InstallRoot root = InstallRoot::game;
  std::optional<std::string> path;  // a valid package path without trailing "/"; absent for the root itself
  bool folder = true;               // always true when the path is absent

  std::string to_string() const;  // "mods:/", "mods:/vehicles/", "scripts:/tools/menu.lua"
  friend bool operator==(const InstallTarget&, const InstallTarget&) = default;
};

struct InstallTargetError {
  enum class Kind { Path, BadForm, UnknownRoot };
  Kind kind = Kind::BadForm;
  RelativePathError path_error;  // for Kind::Path
  std::string root;      // for Kind::UnknownRoot

  std::string to_string() const;
  friend bool operator==(const InstallTargetError&, const InstallTargetError&) = default;
};

std::expected<RuleSource, RelativePathError> parse_rule_source(std::string_view text);
std::expected<InstallTarget, InstallTargetError> parse_install_target(std::string_view text);

// One install rule: which package file or folder goes where.
struct InstallRule {
  RuleSource from;
  std::optional<InstallTarget> to;   // absent: the selected files are not installed
  std::vector<std::string> include;  // glob patterns, as written
  std::vector<std::string> exclude;  // glob patterns, as written

  // Reads an array of rules from JSON text or a parsed value (the manifest's own "install").
  static std::expected<std::vector<InstallRule>, json::Error> deserialize_list(json::Reader& reader);
  // Reads a held array of rules (the "install" of an option or a choice).
  static std::expected<std::vector<InstallRule>, json::Error> deserialize_list_buffered(json::Reader& held);
  friend bool operator==(const InstallRule&, const InstallRule&) = default;
};

}  // namespace qv::manifest
