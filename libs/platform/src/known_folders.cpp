#include "qv/platform/system/known_folders.hpp"

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace qv::platform {
namespace fs = std::filesystem;

namespace {

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

std::optional<fs::path> non_empty(const std::optional<std::string>& v) {
  if (!v || v->empty()) return std::nullopt;
  return fs::path(*v);
}

std::optional<fs::path> home(const EnvLookup& env) { return non_empty(env("HOME")); }

// XDG_DOCUMENTS_DIR="$HOME/Documents" in user-dirs.dirs.
std::optional<fs::path> documents_from_user_dirs(const fs::path& config, const std::optional<fs::path>& home_dir) {
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
    if (!line.starts_with(key)) continue;
    std::string_view v = std::string_view(line).substr(key.size());
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') return std::nullopt;
    v = v.substr(1, v.size() - 2);
    if (v.starts_with("$HOME")) {
      if (!home_dir) return std::nullopt;
      std::string rest(v.substr(5));
      while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
      return rest.empty() ? *home_dir : *home_dir / rest;
    }
    if (!v.empty() && v.front() == '/') return fs::path(std::string(v));
    return std::nullopt;
  }
  return std::nullopt;
}

bool is_within(const fs::path& path, const fs::path& base) {
  auto p = path.lexically_normal();
  auto b = base.lexically_normal();
  auto rel = p.lexically_relative(b);
  if (rel.empty()) return false;
  auto first = *rel.begin();
  return first != "..";
}

}  // namespace

EnvLookup system_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

std::optional<fs::path> find_wine_prefix(const fs::path& path) {
  if (!path.is_absolute()) return std::nullopt;
  fs::path cur = path.lexically_normal();
  while (true) {
    fs::path drive_c = cur / "drive_c";
    if (is_dir(drive_c) && is_within(path, drive_c)) return cur;
    if (!cur.has_relative_path()) return std::nullopt;
    fs::path parent = cur.parent_path();
    if (parent == cur) return std::nullopt;
    cur = parent;
  }
}

KnownFolderSet wine_prefix_folders(const fs::path& prefix, const EnvLookup& env) {
  KnownFolderSet set;
  const fs::path drive_c = prefix / "drive_c";
  set.set(KnownFolder::ProgramFiles, drive_c / "Program Files");
  set.set(KnownFolder::ProgramFilesX86, drive_c / "Program Files (x86)");
  set.set(KnownFolder::ProgramData, drive_c / "ProgramData");

  const fs::path users = drive_c / "users";
  std::optional<fs::path> user;
  if (auto name = non_empty(env("USER")); name && is_dir(users / *name)) user = users / *name;
  if (!user && is_dir(users / "steamuser")) user = users / "steamuser";
  if (!user) {
    std::error_code ec;
    for (fs::directory_iterator it(users, ec), end; !ec && it != end; it.increment(ec)) {
      auto name = it->path().filename().string();
      if (name != "Public" && it->is_directory(ec)) {
        if (!user || it->path() < *user) user = it->path();
      }
    }
  }
  if (user) {
    // Older Wine releases name the folder "My Documents".
    fs::path docs = *user / "Documents";
    if (!is_dir(docs) && is_dir(*user / "My Documents")) docs = *user / "My Documents";
    set.set(KnownFolder::Documents, docs);
    set.set(KnownFolder::LocalAppData, *user / "AppData" / "Local");
    set.set(KnownFolder::RoamingAppData, *user / "AppData" / "Roaming");
  }
  return set;
}

KnownFolderSet xdg_folders(const EnvLookup& env) {
  KnownFolderSet set;
  auto home_dir = home(env);
  auto data = non_empty(env("XDG_DATA_HOME"));
  if (!data && home_dir) data = *home_dir / ".local" / "share";
  auto config = non_empty(env("XDG_CONFIG_HOME"));
  if (!config && home_dir) config = *home_dir / ".config";
  auto docs = non_empty(env("XDG_DOCUMENTS_DIR"));
  if (!docs && config) docs = documents_from_user_dirs(*config, home_dir);
  if (!docs && home_dir) docs = *home_dir / "Documents";
  // Relative values are not allowed by the XDG rules; treat them as unset.
  auto absolute = [](std::optional<fs::path> p) -> std::optional<fs::path> {
    if (p && !p->is_absolute()) return std::nullopt;
    return p;
  };
  set.set(KnownFolder::Documents, absolute(docs));
  set.set(KnownFolder::LocalAppData, absolute(data));
  set.set(KnownFolder::RoamingAppData, absolute(config));
  return set;
}

SystemKnownFolders::SystemKnownFolders(EnvLookup env) : env_(std::move(env)) {}

KnownFolderSet SystemKnownFolders::for_user() const { return xdg_folders(env_); }

KnownFolderSet SystemKnownFolders::for_install(const fs::path& install_root) const {
  if (auto prefix = find_wine_prefix(install_root)) return wine_prefix_folders(*prefix, env_);
  return for_user();
}

}  // namespace qv::platform
