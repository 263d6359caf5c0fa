#include "qv/commands/desktop/path_rules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <utility>

#include "qv/platform/http/url.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::commands {

namespace {

using backend::AppError;
using core_types::ErrorCode;

std::unexpected<AppError> refuse(ErrorCode code, std::string_view message) {
  return std::unexpected(AppError{code, std::string(message), std::nullopt});
}
std::unexpected<AppError> invalid(std::string_view message) { return refuse(ErrorCode::Validation, message); }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// The named components of an absolute path, "." and empty ones skipped.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < path.size()) {
    auto end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    auto part = path.substr(i, end - i);
    if (!part.empty() && part != ".") out.push_back(part);
    i = end + 1;
  }
  return out;
}

// Windows' device names: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9, LPT0-9 (also with ¹ ² ³).
bool is_reserved_device_name(std::string_view name) {
  auto dot = name.find('.');
  if (dot == 0) return false;
  std::string stem(name.substr(0, dot));
  while (!stem.empty() && (stem.back() == '.' || stem.back() == ' ')) stem.pop_back();
  for (char& c : stem) c = ascii_upper(c);
  static constexpr std::array<std::string_view, 6> plain = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  if (std::ranges::find(plain, stem) != plain.end()) return true;
  if (stem.size() < 4) return false;
  std::string_view head = std::string_view(stem).substr(0, 3);
  if (head != "COM" && head != "LPT") return false;
  std::string_view tail = std::string_view(stem).substr(3);
  if (tail.size() == 1 && tail[0] >= '0' && tail[0] <= '9') return true;
  return tail == "\u00B9" || tail == "\u00B2" || tail == "\u00B3";
}

// Whether `path` is `folder` or lies inside it (both absolute, compared by components).
bool is_within(std::string_view path, std::string_view folder) {
  auto p = components(path);
  auto f = components(folder);
  if (f.size() > p.size()) return false;
  return std::equal(f.begin(), f.end(), p.begin());
}

bool is_kernel_folder(std::string_view path) {
  return is_within(path, "/dev") || is_within(path, "/proc") || is_within(path, "/sys");
}

bool is_gvfs_path(std::string_view path) {
  auto parts = components(path);
  return parts.size() >= 4 && parts[0] == "run" && parts[1] == "user" && parts[3] == "gvfs";
}

bool has_file_name(const std::filesystem::path& path) { return !path.filename().empty(); }

}  // namespace

std::string pick_again_text(std::string_view word) {
  return fmt::format("Choose the {} again with the picker (or drop it on the window).", word);
}

std::vector<MountEntry> read_mount_table() {
  std::vector<MountEntry> out;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    // id parent dev root mount-point options [optional fields...] - fstype source super-options
    std::istringstream fields(line);
    std::string id, parent, dev, root, mount, options, word;
    if (!(fields >> id >> parent >> dev >> root >> mount >> options)) continue;
    while (fields >> word && word != "-") {
    }
    std::string fs_type;
    if (!(fields >> fs_type)) continue;
    // The mount point escapes space, tab, newline and backslash as \ooo.
    std::string unescaped;
    for (std::size_t i = 0; i < mount.size(); ++i) {
      if (mount[i] == '\\' && i + 3 < mount.size()) {
        auto digits = mount.substr(i + 1, 3);
        if (std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '7'; })) {
          unescaped.push_back(static_cast<char>(std::stoi(digits, nullptr, 8)));
          i += 3;
          continue;
        }
      }
      unescaped.push_back(mount[i]);
    }
    out.push_back({std::move(unescaped), std::move(fs_type)});
  }
  return out;
}

bool is_network_fs_type(std::string_view fs_type) {
  static constexpr std::array<std::string_view, 12> network = {
      "cifs", "smb3", "smbfs", "nfs", "nfs4", "sshfs", "fuse.sshfs", "fuse.gvfsd-fuse", "9p", "afs", "ceph", "glusterfs"};
  return std::ranges::find(network, fs_type) != network.end();
}

std::string path_extension_lower(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  if (name.empty() || name == "..") return {};
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return ascii_lower(std::string_view(name).substr(dot + 1));
}

PathRules::PathRules(PickedPaths& picks, MountSource mounts) : picks_(picks), mounts_(std::move(mounts)) {}

PathResult PathRules::normalize_picked_path(std::string_view text) const {
  std::string_view trimmed = platform::trim(text);
  if (trimmed.empty() || trimmed.find('\0') != std::string_view::npos) return invalid(path_text::not_on_this_pc);
  if (trimmed.front() != '/') return invalid(path_text::not_on_this_pc);
  // "//host/..." reads as a share; the kernel's virtual folders hold devices, not files.
  if (trimmed.starts_with("//") || is_kernel_folder(trimmed)) return invalid(path_text::not_local);
  if (is_gvfs_path(trimmed)) return invalid(path_text::not_local);
  for (auto name : components(trimmed)) {
    if (name == ".." || name.find(':') != std::string_view::npos) return invalid(path_text::not_on_this_pc);
    if (is_reserved_device_name(name)) return invalid(path_text::not_on_this_pc);
  }
  // The mount that holds the path (the longest mount point it lies in) must not be a network one.
  if (mounts_) {
    const MountEntry* holder = nullptr;
    std::size_t depth = 0;
    const std::vector<MountEntry> table = mounts_();
    for (const auto& m : table) {
      if (!m.mount_point.starts_with('/') || !is_within(trimmed, m.mount_point)) continue;
      auto d = components(m.mount_point).size();
      if (holder == nullptr || d >= depth) {
        holder = &m;
        depth = d;
      }
    }
    if (holder != nullptr && is_network_fs_type(holder->fs_type)) return invalid(path_text::not_local);
  }
  return std::filesystem::path(std::string(trimmed));
}

std::span<const std::string_view> system_folder_list() {
  static constexpr std::array<std::string_view, 14> folders = {"/bin",   "/boot",  "/dev", "/etc",  "/lib",
                                                               "/lib32", "/lib64", "/libx32", "/proc", "/run",
                                                               "/sbin",  "/sys",  "/usr", "/var"};
  return folders;
}

std::expected<void, AppError> refuse_system_folder(const std::filesystem::path& path,
                                                   std::span<const std::string_view> folders) {
  const std::string text = path.string();
  auto parts = components(text);
  if (parts.empty()) return invalid(path_text::drive_root);
  for (std::string_view folder : folders) {
    if (!components(folder).empty() && is_within(text, folder)) return invalid(path_text::system_folder);
  }
  // Inside a Wine prefix: drive_c/windows, drive_c/Program Files*, drive_c/ProgramData.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (ascii_lower(parts[i]) != "drive_c") continue;
    std::string next = ascii_lower(parts[i + 1]);
    if (next == "windows" || next == "programdata" || next.starts_with("program files")) {
      return invalid(path_text::system_folder);
    }
  }
  return {};
}

namespace {

enum class PickRule { timed, lasting };

PathResult apply_pick_rule(PickedPaths& picks, PathResult path, PickRule rule, std::string_view word) {
  if (!path) return path;
  const std::string text = path->string();
  bool ok = rule == PickRule::timed ? picks.is_picked_path(text) : picks.accept_path_for_session(text);
  if (!ok) return refuse(ErrorCode::PermissionDenied, pick_again_text(word));
  return path;
}

bool extension_in(const std::filesystem::path& path, std::initializer_list<std::string_view> list) {
  auto ext = path_extension_lower(path);
  return std::ranges::find(list, ext) != list.end();
}

}  // namespace

PathResult PathRules::check_picked_image(std::string_view text) const {
  auto path = normalize_picked_path(text);
  if (!path) return path;
  if (!extension_in(*path, {"png", "jpg", "jpeg", "gif", "webp", "avif"})) return invalid(path_text::image_kind);
  return apply_pick_rule(picks_, std::move(path), PickRule::timed, "image");
}

PathResult PathRules::check_picked_package_file(std::string_view text) const {
  auto path = normalize_picked_path(text);
  if (!path) return path;
  if (extension_in(*path, {"7z", "rar"})) return refuse(ErrorCode::ArchiveInvalid, path_text::unsupported_archive);
  if (!extension_in(*path, {"qorv", "zip"})) return invalid(path_text::package_kind);
  return apply_pick_rule(picks_, std::move(path), PickRule::timed, "file");
}

PathResult PathRules::check_picked_launcher_exe(std::string_view text) const {
  auto path = normalize_picked_path(text);
  if (!path) return path;
  if (!has_file_name(*path) || !extension_in(*path, {"exe"})) return invalid(path_text::launcher_kind);
  return apply_pick_rule(picks_, std::move(path), PickRule::timed, "file");
}

PathResult PathRules::check_picked_extra_file(std::string_view text) const {
  auto path = normalize_picked_path(text);
  if (!path) return path;
  if (!has_file_name(*path) || !extension_in(*path, {"zip", "pdf", "txt", "md", "ini", "json", "png", "jpg", "jpeg"})) {
    return invalid(path_text::extra_file_kind);
  }
  return apply_pick_rule(picks_, std::move(path), PickRule::lasting, "file");
}

PathResult PathRules::check_picked_folder(std::string_view text) const {
  auto path = normalize_picked_path(text);
  if (!path) return path;
  if (auto refused = refuse_system_folder(*path, system_folder_list()); !refused) return std::unexpected(refused.error());
  return apply_pick_rule(picks_, std::move(path), PickRule::timed, "folder");
}

PathResult PathRules::check_picked_game_folder(std::string_view text) const {
  return apply_pick_rule(picks_, normalize_picked_path(text), PickRule::lasting, "game folder");
}

PathResult PathRules::check_picked_profile_file(std::string_view text) const {
  auto path = normalize_picked_path(text);
  if (!path) return path;
  if (!has_file_name(*path) || !extension_in(*path, {"qvprofile"})) return invalid(path_text::profile_kind);
  return apply_pick_rule(picks_, std::move(path), PickRule::timed, "file");
}

PathResult PathRules::check_picked_project_folder(std::string_view text) const {
  auto path = normalize_picked_path(text);
  if (!path) return path;
  if (auto refused = refuse_system_folder(*path, system_folder_list()); !refused) return std::unexpected(refused.error());
  return apply_pick_rule(picks_, std::move(path), PickRule::lasting, "project folder");
}

PathResult PathRules::check_picked_built_package(std::string_view text, const std::filesystem::path& builds_folder) const {
  auto path = normalize_picked_path(text);
  if (!path) return path;
  if (!extension_in(*path, {"qorv", "zip"})) return invalid(path_text::package_kind);
  // Links resolved first: a link inside the build folder that leads elsewhere is not inside it.
  std::error_code ec;
  const auto real_folder = std::filesystem::weakly_canonical(builds_folder, ec);
  std::error_code path_ec;
  const auto real_path = std::filesystem::weakly_canonical(*path, path_ec);
  std::string folder_key = ec || builds_folder.empty() ? std::string() : picked_path_key(real_folder.string());
  std::string key = path_ec ? std::string() : picked_path_key(real_path.string());
  if (!folder_key.empty() && key.size() > folder_key.size() + 1 && key.starts_with(folder_key) &&
      key[folder_key.size()] == '/') {
    return path;
  }
  return apply_pick_rule(picks_, std::move(path), PickRule::lasting, "package");
}

const PathRules& path_rules() {
  static const PathRules rules(picked_paths());
  return rules;
}

PathResult check_picked_image(std::string_view text) { return path_rules().check_picked_image(text); }
PathResult check_picked_package_file(std::string_view text) { return path_rules().check_picked_package_file(text); }
PathResult check_picked_launcher_exe(std::string_view text) { return path_rules().check_picked_launcher_exe(text); }
PathResult check_picked_extra_file(std::string_view text) { return path_rules().check_picked_extra_file(text); }
PathResult check_picked_folder(std::string_view text) { return path_rules().check_picked_folder(text); }
PathResult check_picked_profile_file(std::string_view text) { return path_rules().check_picked_profile_file(text); }
PathResult check_picked_project_folder(std::string_view text) { return path_rules().check_picked_project_folder(text); }
PathResult check_picked_built_package(std::string_view text, const std::filesystem::path& builds_folder) {
  return path_rules().check_picked_built_package(text, builds_folder);
}

std::optional<std::string> next_checked_extra_file(CheckedExtraFileWalk& walk) {
  if (walk.failure || walk.position >= walk.paths.size()) return std::nullopt;
  auto checked = check_picked_extra_file(walk.paths[walk.position++]);
  if (!checked) {
    walk.failure = std::move(checked.error());
    return std::nullopt;
  }
  return checked->string();
}

std::expected<std::string, AppError> require_picked_project_folder(std::string_view text) {
  auto path = check_picked_project_folder(text);
  if (!path) return std::unexpected(path.error());
  return path->string();
}

std::expected<std::string, std::string> file_url_to_path(std::string_view url) {
  constexpr std::string_view prefix = "file://";
  if (url.size() < prefix.size() || ascii_lower(url.substr(0, prefix.size())) != prefix) {
    return std::unexpected(std::string("not a file URL"));
  }
  std::string_view rest = url.substr(prefix.size());
  if (rest.find_first_of("?#") != std::string_view::npos) {
    return std::unexpected(std::string("the file URL has a query or fragment"));
  }
  auto slash = rest.find('/');
  std::string_view host = rest.substr(0, slash);
  if (!host.empty() && ascii_lower(host) != "localhost") {
    return std::unexpected(std::string("the file URL names another host"));
  }
  if (slash == std::string_view::npos) return std::unexpected(std::string("the file URL names no local path"));
  std::string path = platform::percent_decode(rest.substr(slash));
  if (path.find('\0') != std::string::npos) return std::unexpected(std::string("the file URL names no local path"));
  return path;
}

std::expected<std::optional<std::string>, AppError> accept_picked_path(const std::optional<DialogChoice>& answer,
                                                                       PickedPaths& picks) {
  if (!answer) return std::optional<std::string>{};
  std::string path = answer->location;
  if (answer->is_uri) {
    // Whatever is wrong with the URL, the page is told the one text.
    auto local = file_url_to_path(path);
    if (!local) return std::unexpected(AppError{ErrorCode::Internal, "URL is not a valid path", std::nullopt});
    path = std::move(*local);
  }
  std::string text = platform::utf8_lossy(path);
  picks.remember_picked_path(text);
  return std::optional<std::string>(std::move(text));
}

}  // namespace qv::commands
