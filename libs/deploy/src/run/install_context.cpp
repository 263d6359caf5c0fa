#include "qv/deploy/install_context.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/deploy/journal.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::deploy {

bool is_inside_wine_prefix(const Path& game_root) {
  for (const auto& part : path_parts(game_root))
    if (part == "drive_c") return true;
  return false;
}

std::string entry_key(const DesiredFile& f) { return target_key(f.root, f.rel); }

bool rel_is_plain(std::string_view rel) {
  if (rel.empty() || rel.front() == '/' || rel.find('\\') != std::string_view::npos ||
      rel.find(':') != std::string_view::npos)
    return false;
  std::size_t i = 0;
  for (;;) {
    std::size_t j = rel.find('/', i);
    std::string_view part = rel.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    if (part.empty() || part == "." || part == ".." || part.back() == '.' || part.back() == ' ' || part.size() > 255)
      return false;
    for (char c : part) {
      auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || c == '"' || c == '*' || c == '<' || c == '>' || c == '?' || c == '|') return false;
    }
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  return true;
}

namespace {
// The text of `folder / rel` for a plain relative `rel`: a separator goes between them unless the
// folder is empty or ends with one.
std::string joined_text(const Path& folder, std::string_view rel) {
  const std::string& f = folder.native();
  std::string out;
  out.reserve(f.size() + 1 + rel.size());
  out += f;
  if (!f.empty() && f.back() != '/') out += '/';
  out += rel;
  return out;
}
}  // namespace

DeployResult<Path> rel_to_path(std::string_view rel) {
  if (!rel_is_plain(rel)) return std::unexpected(DeployError::invalid_target(std::string(rel)));
  // Every part is a plain name: the text is already the joined path.
  return Path(std::string(rel));
}

bool valid_single_component(const std::string& id) {
  auto r = rel_to_path(id);
  return r && std::distance(r->begin(), r->end()) == 1;
}

bool target_text_is(const InstallContext& ctx, std::string_view root, std::string_view rel, const Path& target) {
  if (ctx.case_insensitive) return false;
  auto it = ctx.roots.find(std::string(root));
  if (it == ctx.roots.end() || !rel_is_plain(rel)) return false;
  const std::string& f = it->second.native();
  const std::string& t = target.native();
  const bool sep = !f.empty() && f.back() != '/';
  return t.size() == f.size() + (sep ? 1 : 0) + rel.size() && t.starts_with(f) && (!sep || t[f.size()] == '/') &&
         t.ends_with(rel);
}

namespace {
// Finds each component of `rel` below `folder` without regard to letter case, keeping the names
// that already exist on disk.
Path lookup_case_insensitive(Fs& fs, const Path& folder, const Path& rel) {
  Path cur = folder;
  bool exists = true;
  for (const auto& part : rel) {
    std::string name = part.string();
    if (exists && !fs.lstat(cur / name)) {
      auto entries = fs.list_dir(cur);
      std::string want = platform::to_lower(name);
      std::optional<std::string> found;
      if (entries) {
        for (const auto& e : *entries)
          if (platform::to_lower(e.name) == want && (!found || e.name < *found)) found = e.name;
      }
      if (found) name = *found;
      else exists = false;
    }
    cur /= name;
  }
  return cur;
}
}  // namespace

DeployResult<Path> resolve_target(Fs& fs, const InstallContext& ctx, std::string_view root, std::string_view rel) {
  auto it = ctx.roots.find(std::string(root));
  if (it == ctx.roots.end()) return std::unexpected(DeployError::unknown_root(std::string(root)));
  if (!ctx.case_insensitive) {
    if (!rel_is_plain(rel)) return std::unexpected(DeployError::invalid_target(std::string(rel)));
    return Path(joined_text(it->second, rel));
  }
  auto r = rel_to_path(rel);
  if (!r) return std::unexpected(r.error());
  return lookup_case_insensitive(fs, it->second, *r);
}

namespace {
// Whether a path text is absolute and made of plain names only: no empty, "." or ".." part.
bool plain_absolute_text(std::string_view s) {
  if (s.size() < 2 || s.front() != '/' || s.back() == '/') return false;
  for (std::size_t i = 1; i <= s.size(); ++i) {
    const std::size_t j = std::min(s.find('/', i), s.size());
    const std::string_view part = s.substr(i, j - i);
    if (part.empty() || part == "." || part == "..") return false;
    i = j;
  }
  return true;
}
}  // namespace

bool path_is_inside_roots(const InstallContext& ctx, const Path& p) {
  // The usual target, read as text: a plain path right below a plain root folder. Anything else
  // is compared part by part.
  const std::string& t = p.native();
  if (plain_absolute_text(t)) {
    for (const auto& [name, folder] : ctx.roots) {
      const std::string& f = folder.native();
      if (t.size() > f.size() + 1 && t.starts_with(f) && t[f.size()] == '/' && plain_absolute_text(f)) return true;
    }
  }
  for (const auto& [name, folder] : ctx.roots) {
    if (path_is_below(p, folder)) return !has_parent_component(p);
  }
  return false;
}

std::vector<Path> link_free_folders(const InstallContext& ctx) {
  std::vector<Path> out{ctx.game_root, ctx.staging_root};
  for (const auto& [name, folder] : ctx.roots) {
    // A root inside the game folder is reached from the game folder, so that a link standing in for
    // the root's own folder is refused too.
    if (path_starts_with(folder, ctx.game_root) && !has_parent_component(folder)) continue;
    out.push_back(folder);
  }
  return out;
}

namespace {

// A path's parts joined again ("/a//b/./c" gives "/a/b/c"): paths with the same parts have one text.
std::string parts_text(const Path& p) {
  if (plain_absolute_text(p.native())) return p.native();
  const auto parts = path_parts(p);
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0 && !(i == 1 && parts[0] == "/")) out += '/';
    out += parts[i];
  }
  return out;
}

}  // namespace

Path cached_volume_of(Fs& fs, VolumeCache& cache, const Path& p) {
  std::string key = parts_text(p);
  if (auto it = cache.paths.find(key); it != cache.paths.end()) return it->second;
  Path v;
  auto parent = parent_of(p);
  if (!parent || parent->empty()) {
    v = volume_root_of(fs, p);
  } else {
    auto meta = fs.lstat(p);
    if (!meta && is_not_found(meta.error())) {
      v = cached_volume_of(fs, cache, *parent);
    } else {
      // A folder may itself be a mount point (bind mounts included), so every existing path is
      // matched against the mount table rather than answered from its parent.
      if (!cache.mounts) {
        if (auto m = fs.mount_points()) cache.mounts = std::move(*m);
      }
      v = cache.mounts ? volume_root_in(fs, p, *cache.mounts) : volume_root_of(fs, p);
    }
  }
  cache.paths.insert_or_assign(std::move(key), v);
  return v;
}

}  // namespace qv::deploy
