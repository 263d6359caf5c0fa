#include "qv/gsd/eval.hpp"

#include <array>

#include <fmt/format.h>

#include "qv/platform/log.hpp"

namespace qv::gsd {
namespace fs = std::filesystem;
using platform::KnownFolder;

namespace {

constexpr std::string_view kEvalLog = "qv_gsd::port";

std::optional<core_types::TargetRoot> definition_root(std::string_view name) {
  if (name == "game") return core_types::TargetRoot::Game;
  if (name == "mods") return core_types::TargetRoot::Mods;
  if (name == "scripts") return core_types::TargetRoot::Scripts;
  if (name == "plugins") return core_types::TargetRoot::Plugins;
  if (name == "documents") return core_types::TargetRoot::Documents;
  return std::nullopt;
}

struct Reason {
  std::string text;
  bool missing_folder = false;  // the root does not apply to this install
};

// Appends the pieces of `rest` (split at "/" and "\") to `base` after the component checks.
std::expected<fs::path, Reason> join_checked(fs::path base, std::string_view rest, std::string_view whole) {
  if (rest.find_first_of("{}") != std::string_view::npos) {
    return std::unexpected(Reason{fmt::format("unknown placeholder in `{}`", whole)});
  }
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view piece = rest.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    if (piece == "." || piece == ".." || piece.find(':') != std::string_view::npos ||
        piece.find('\0') != std::string_view::npos) {
      return std::unexpected(Reason{fmt::format("illegal component `{}`", piece)});
    }
    base /= std::string(piece);
  }
  return base;
}

std::expected<fs::path, Reason> root_folder(const model::GsdRoot& root, const InstallLocation& install,
                                            const platform::KnownFolderSet& folders) {
  struct Placeholder {
    std::string_view text;
    std::optional<KnownFolder> kind;  // none: the game folder
    std::string_view missing;
  };
  static constexpr std::array<Placeholder, 4> kPlaceholders = {{
      {"{gameRoot}", std::nullopt, ""},
      {"{documents}", KnownFolder::Documents, "documents folder unknown"},
      {"{localAppData}", KnownFolder::LocalAppData, "LocalAppData unknown"},
      {"{appData}", KnownFolder::RoamingAppData, "AppData unknown"},
  }};
  const std::string_view tmpl = root.path;
  for (const auto& p : kPlaceholders) {
    if (!tmpl.starts_with(p.text)) continue;
    fs::path base;
    if (!p.kind) {
      base = install.root;
    } else if (const auto& f = folders.get(*p.kind)) {
      base = *f;
    } else {
      return std::unexpected(Reason{std::string(p.missing), true});
    }
    return join_checked(std::move(base), tmpl.substr(p.text.size()), tmpl);
  }
  return std::unexpected(Reason{fmt::format("path `{}` must start with a known placeholder", tmpl)});
}

}  // namespace

GsdResult<EvaluatedRoots> evaluate_roots(const model::Gsd& view, const InstallLocation& install,
                                         const platform::KnownFolderSet& folders) {
  EvaluatedRoots result;
  for (const auto& [name, root] : view.roots) {
    if (name == "launcher") {
      platform::log_debug(kEvalLog, "the GSD can't define `launcher:`; it comes from the launch method");
      continue;
    }
    auto target = definition_root(name);
    if (!target) {
      platform::log_debug(kEvalLog, "GSD root unknown to this app version; ignored", {{"root", name}});
      continue;
    }
    fs::path folder;
    if (*target == core_types::TargetRoot::Documents && install.documents_dir) {
      folder = *install.documents_dir;
    } else {
      auto f = root_folder(root, install, folders);
      if (!f) {
        if (f.error().missing_folder) {
          platform::log_info(kEvalLog, "GSD root does not apply to this install",
                             {{"root", name}, {"reason", f.error().text}});
          continue;
        }
        return std::unexpected(gsd_error::BadRoot{name, f.error().text});
      }
      folder = std::move(*f);
    }
    result.insert_or_assign(*target, EvaluatedRoot{std::move(folder), root.requires_loader,
                                                   root.strategy.value_or(RootStrategy::FileOverlay)});
  }
  if (install.launcher_root) {
    if (auto folder = install.launcher_root(install.root, folders)) {
      // The folder comes from the launch binding stored in the library (its program's folder for
      // {launcherDir}): a relative one would have the launcher's files placed and deleted below
      // whatever folder the program runs in.
      if (!folder->is_absolute()) {
        return std::unexpected(
            gsd_error::BadRoot{"launcher", fmt::format("folder `{}` is not absolute", folder->string())});
      }
      result.insert_or_assign(core_types::TargetRoot::Launcher,
                              EvaluatedRoot{std::move(*folder), std::nullopt, RootStrategy::LoaderManaged});
    }
  }
  return result;
}

std::optional<fs::path> expand_path_template(std::string_view tmpl,
                                             const std::map<std::string, fs::path, std::less<>>& folders) {
  auto first = tmpl.find('{');
  if (first == std::string_view::npos) return fs::path(std::string(tmpl));
  if (first != 0) return std::nullopt;
  auto close = tmpl.find('}');
  if (close == std::string_view::npos) return std::nullopt;
  auto it = folders.find(tmpl.substr(1, close - 1));
  if (it == folders.end()) return std::nullopt;
  fs::path out = it->second;
  std::string_view rest = tmpl.substr(close + 1);
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view piece = rest.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    if (piece == "..") return std::nullopt;
    out /= std::string(piece);
  }
  return out;
}

}  // namespace qv::gsd
