#include "qv/manifest/install_rules/install_target.hpp"

#include <fmt/format.h>

namespace qv::manifest {

std::string_view install_root_name(InstallRoot root) {
  switch (root) {
    case InstallRoot::game: return "game";
    case InstallRoot::mods: return "mods";
    case InstallRoot::scripts: return "scripts";
    case InstallRoot::plugins: return "plugins";
    case InstallRoot::documents: return "documents";
    case InstallRoot::launcher: return "launcher";
  }
  return "game";
}

std::optional<InstallRoot> parse_install_root(std::string_view name) {
  for (auto root : kInstallRoots) {
    if (install_root_name(root) == name) return root;
  }
  return std::nullopt;
}

std::string RuleSource::to_string() const { return folder ? path + "/" : path; }

std::string InstallTarget::to_string() const {
  std::string out = fmt::format("{}:/", install_root_name(root));
  if (path) {
    out += *path;
    if (folder) out += '/';
  }
  return out;
}

std::string InstallTargetError::to_string() const {
  switch (kind) {
    case Kind::Path: return path_error.to_string();
    case Kind::BadForm: return "target must have the form `<root>:/<path>`, e.g. `mods:/vehicles/`";
    case Kind::UnknownRoot:
      return fmt::format("unknown root `{}` (v1 roots: game, mods, scripts, plugins, documents, launcher)", root);
  }
  return "invalid install target";
}

std::expected<RuleSource, RelativePathError> parse_rule_source(std::string_view text) {
  RuleSource source;
  if (!text.empty() && text.back() == '/') {
    text.remove_suffix(1);
    source.folder = true;
  }
  if (auto ok = check_relative_path(text); !ok) return std::unexpected(ok.error());
  source.path = std::string(text);
  return source;
}

std::expected<InstallTarget, InstallTargetError> parse_install_target(std::string_view text) {
  using Kind = InstallTargetError::Kind;
  auto sep = text.find(":/");
  if (sep == std::string_view::npos) return std::unexpected(InstallTargetError{Kind::BadForm, {}, {}});
  auto root_text = text.substr(0, sep);
  auto root = parse_install_root(root_text);
  if (!root) {
    bool plain = !root_text.empty();
    for (char c : root_text) {
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) plain = false;
    }
    if (!plain) return std::unexpected(InstallTargetError{Kind::BadForm, {}, {}});
    return std::unexpected(InstallTargetError{Kind::UnknownRoot, {}, std::string(root_text)});
  }
  InstallTarget target;
  target.root = *root;
  auto rest = text.substr(sep + 2);
  if (rest.empty()) return target;  // the root folder itself
  bool folder = false;
  if (rest.back() == '/') {
    rest.remove_suffix(1);
    folder = true;
  }
  if (auto ok = check_relative_path(rest); !ok) return std::unexpected(InstallTargetError{Kind::Path, ok.error(), {}});
  target.path = std::string(rest);
  target.folder = folder;
  return target;
}

}  // namespace qv::manifest
