#include "qv/backend/studio/studio_folder.hpp"

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qv/backend/shared/app_error_conversions.hpp"
#include "qv/manifest/writers/json_text_sink.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::backend {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

class Dir {
 public:
  explicit Dir(DIR* dir) : dir_(dir) {}
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  ~Dir() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

// A folder still to read: its path on disk (relative to the scanned folder, the names' own
// bytes) and the same path as listing text.
struct Pending {
  std::string disk;
  std::string text;
};

struct Named {
  std::string name;
  bool is_dir = false;
  std::uint64_t size = 0;
};

AppError too_many_entries() {
  return AppError{ErrorCode::Validation,
                  fmt::format("This folder has more than {} entries. Pick the mod's own folder.", kFolderScanMaxEntries),
                  std::nullopt};
}

}  // namespace

std::expected<std::vector<FolderEntry>, AppError> scan_package_folder(const std::filesystem::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::unexpected(AppError{ErrorCode::NotFound, fmt::format("Folder not found: {}", platform::utf8_lossy(folder.native())),
                                    std::nullopt});
  }
  const int root = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return std::unexpected(app_error_from_io(last_error()));
  const struct RootFd {
    int fd;
    ~RootFd() { ::close(fd); }
  } root_fd{root};

  std::vector<FolderEntry> listing;
  std::vector<Pending> stack{{"", ""}};
  std::vector<Named> names;
  while (!stack.empty()) {
    const Pending current = std::move(stack.back());
    stack.pop_back();
    // A folder is opened by its path below the scanned one; a link put in its place since it was
    // listed is not followed.
    const int fd = current.disk.empty() ? ::dup(root)
                                        : ::openat(root, current.disk.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(app_error_from_io(last_error()));
    Dir dir(::fdopendir(fd));
    if (dir.get() == nullptr) {
      const auto ec = last_error();
      ::close(fd);
      return std::unexpected(app_error_from_io(ec));
    }
    names.clear();
    while (true) {
      errno = 0;
      const dirent* entry = ::readdir(dir.get());
      if (entry == nullptr) {
        if (errno != 0) return std::unexpected(app_error_from_io(last_error()));
        break;
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat info {};
      // The entry's own facts from its folder, links not followed; an entry gone meanwhile is
      // passed over. One query per entry: a Linux folder listing carries no sizes (README, On Linux).
      if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISLNK(info.st_mode)) continue;
      const bool is_dir = S_ISDIR(info.st_mode);
      names.push_back(Named{std::string(name), is_dir, is_dir ? 0 : static_cast<std::uint64_t>(info.st_size)});
    }
    std::ranges::sort(names, {}, &Named::name);
    for (auto& named : names) {
      if (listing.size() >= kFolderScanMaxEntries) return std::unexpected(too_many_entries());
      const std::string text_name = platform::utf8_lossy(named.name);
      std::string text = current.text.empty() ? text_name : current.text + "/" + text_name;
      if (named.is_dir) {
        stack.push_back(Pending{current.disk.empty() ? named.name : current.disk + "/" + named.name, text});
      }
      listing.push_back(FolderEntry{std::move(text), named.is_dir, named.size});
    }
  }
  std::ranges::stable_sort(listing, {}, &FolderEntry::path);
  return listing;
}

std::string folder_listing_to_json(std::span<const FolderEntry> listing) {
  std::string out = "[";
  for (const auto& entry : listing) {
    if (out.size() > 1) out += ',';
    manifest::JsonTextObject object(out);
    manifest::manifest_json_write_string_field(object, "path", entry.path);
    manifest::manifest_json_write_bool_field(object, "isDir", entry.is_dir);
    manifest::manifest_json_write_field_key(object, "size");
    out += ':';
    json::write_unsigned(entry.size, out);
    object.close();
  }
  out += ']';
  return out;
}

std::string_view trim_slashes(std::string_view text) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

PackageIssue package_error(std::string path, std::string message) {
  return PackageIssue{core_types::IssueSeverity::Error, std::move(path), std::move(message), std::nullopt};
}

bool path_escapes_root(std::string_view text) {
  if (text.empty()) return false;
  if (text.front() == '\\' || text.find(':') != std::string_view::npos) return true;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = text.find_first_of("/\\", start);
    const auto segment = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (segment == "..") return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

std::optional<std::pair<std::string_view, std::string_view>> split_at_colon(std::string_view to) {
  const auto colon = to.find(':');
  if (colon == std::string_view::npos || colon + 1 >= to.size() || to[colon + 1] != '/') return std::nullopt;
  const auto root = to.substr(0, colon);
  if (std::ranges::find(kStudioTargetRoots, root) == kStudioTargetRoots.end()) return std::nullopt;
  return std::pair{root, to.substr(colon + 2)};
}

std::vector<PackageIssue> validate_folder_mapping(std::span<const FolderEntry> listing, std::span<const RootMapping> mappings) {
  std::vector<PackageIssue> issues;
  if (mappings.empty()) issues.push_back(package_error("mapping", "Map at least one folder to a target root."));
  for (std::size_t i = 0; i < mappings.size(); ++i) {
    const auto& mapping = mappings[i];
    const auto target = split_at_colon(mapping.to);
    if (!target) {
      std::string roots;
      for (const auto root : kStudioTargetRoots) {
        if (!roots.empty()) roots += ", ";
        roots += fmt::format("{}:/", root);
      }
      issues.push_back(package_error(fmt::format("mapping/{}/to", i),
                                     fmt::format("\"{}\" isn't a target root. Use one of: {}.", mapping.to, roots)));
      continue;
    }
    const std::string_view from = trim_slashes(mapping.from);
    if (path_escapes_root(from) || path_escapes_root(target->second)) {
      issues.push_back(package_error(fmt::format("mapping/{}", i),
                                     fmt::format("\"{}\" \u2192 \"{}\" leaves its root folder.", mapping.from, mapping.to)));
      continue;
    }
    if (!from.empty()) {
      const bool found = std::ranges::any_of(listing, [&](const FolderEntry& e) {
        return e.path == from || (e.path.size() > from.size() && e.path.starts_with(from) && e.path[from.size()] == '/');
      });
      if (!found) {
        issues.push_back(package_error(fmt::format("mapping/{}/from", i), fmt::format("\"{}\" doesn't exist in the folder.", from)));
      }
    }
  }
  if (std::ranges::none_of(listing, [](const FolderEntry& e) { return !e.is_dir; })) {
    issues.push_back(package_error("", "The folder has no files."));
  }
  return issues;
}

}  // namespace qv::backend
