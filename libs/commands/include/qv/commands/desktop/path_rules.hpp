#pragma once
// The checks a command runs on a path the page hands it, before it touches the file system: the
// text is normalised and unsafe forms refused (relative paths, network mounts, the kernel's
// virtual folders, parent steps, names Windows reserves for devices, since files end up in a game
// that runs under Wine), then the kind of file is tested, some folder arguments refuse the root and
// the system's folders, and last the pick rule of PickedPaths applies. Every refusal is an
// AppError with a fixed text and no details.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qv/backend/shared/app_error.hpp"
#include "qv/commands/desktop/desktop_shell.hpp"
#include "qv/commands/desktop/picked_paths.hpp"

namespace qv::commands {

namespace path_text {
inline constexpr std::string_view not_on_this_pc = "Pick a file or folder on this PC.";
inline constexpr std::string_view not_local =
    "Pick a file or folder on a local drive (network shares and device paths aren't supported).";
inline constexpr std::string_view drive_root = "Pick a folder, not the root of a drive.";
inline constexpr std::string_view system_folder = "Pick a folder outside Windows, Program Files and ProgramData.";
inline constexpr std::string_view image_kind = "Pick a PNG, JPEG, GIF, WebP or AVIF image.";
inline constexpr std::string_view package_kind = "Pick a .qorv or .zip file.";
inline constexpr std::string_view unsupported_archive =
    "7z and RAR archives aren't supported. Extract it and pack the files as a .zip, then try again.";
inline constexpr std::string_view launcher_kind = "Pick the launcher's .exe file.";
inline constexpr std::string_view extra_file_kind =
    "Extra files can be ZIP, PDF, text, Markdown, INI, JSON, PNG or JPEG files.";
inline constexpr std::string_view profile_kind = "Pick a .qvprofile file.";
}  // namespace path_text

// "Choose the {word} again with the picker (or drop it on the window)."
std::string pick_again_text(std::string_view word);

// One mount of the system's mount table.
struct MountEntry {
  std::string mount_point;
  std::string fs_type;
};
// The mounts of /proc/self/mountinfo (empty when it cannot be read).
std::vector<MountEntry> read_mount_table();
// Whether a file system type is one of a network share (cifs, nfs, sshfs, gvfs and their kin).
bool is_network_fs_type(std::string_view fs_type);

// The file name's extension in ASCII lower case; empty for none (".zip" has none, nor "..").
std::string path_extension_lower(const std::filesystem::path& path);

using PathResult = std::expected<std::filesystem::path, backend::AppError>;

// The system's own folders, which no folder argument may be or lie in: /bin, /boot, /dev, /etc,
// /lib, /lib32, /lib64, /libx32, /proc, /run, /sbin, /sys, /usr and /var.
std::span<const std::string_view> system_folder_list();
// "/" gets the root message; a folder of `folders` or anything inside it, and a Wine prefix's
// windows, Program Files* and ProgramData folders (with everything inside them), the system-folder
// message.
std::expected<void, backend::AppError> refuse_system_folder(const std::filesystem::path& path,
                                                            std::span<const std::string_view> folders);

class PathRules {
 public:
  using MountSource = std::function<std::vector<MountEntry>()>;
  explicit PathRules(PickedPaths& picks, MountSource mounts = read_mount_table);

  // Trims white space and refuses what is no local absolute path; the result is the trimmed text.
  PathResult normalize_picked_path(std::string_view text) const;

  PathResult check_picked_image(std::string_view text) const;
  PathResult check_picked_package_file(std::string_view text) const;
  PathResult check_picked_launcher_exe(std::string_view text) const;
  PathResult check_picked_extra_file(std::string_view text) const;
  PathResult check_picked_folder(std::string_view text) const;
  PathResult check_picked_game_folder(std::string_view text) const;
  PathResult check_picked_profile_file(std::string_view text) const;
  PathResult check_picked_project_folder(std::string_view text) const;
  // A package inside `builds_folder` (the studio's own builds) needs no pick; elsewhere the lasting rule.
  PathResult check_picked_built_package(std::string_view text, const std::filesystem::path& builds_folder) const;

  PickedPaths& picks() const { return picks_; }

 private:
  PickedPaths& picks_;
  MountSource mounts_;
};

// The program's rules, over picked_paths() and the live mount table.
const PathRules& path_rules();

PathResult check_picked_image(std::string_view text);
PathResult check_picked_package_file(std::string_view text);
PathResult check_picked_launcher_exe(std::string_view text);
PathResult check_picked_extra_file(std::string_view text);
PathResult check_picked_folder(std::string_view text);
PathResult check_picked_profile_file(std::string_view text);
PathResult check_picked_project_folder(std::string_view text);
PathResult check_picked_built_package(std::string_view text, const std::filesystem::path& builds_folder);
// A walk over the extra files of a publish; the paths must outlive it. The first refusal is kept
// in `failure` and ends the walk.
struct CheckedExtraFileWalk {
  explicit CheckedExtraFileWalk(std::span<const std::string> paths) : paths(paths) {}
  std::span<const std::string> paths;
  std::size_t position = 0;
  std::optional<backend::AppError> failure;
};

// The next path that passes check_picked_extra_file, as text; none at the end or at the first
// refused path.
std::optional<std::string> next_checked_extra_file(CheckedExtraFileWalk& walk);

// check_picked_project_folder, answered as text.
std::expected<std::string, backend::AppError> require_picked_project_folder(std::string_view text);

// The last step of the file dialogs: no answer (cancelled) gives none and records nothing; an
// answer (a local path, or a URL that is a "file://" URL of a local path) is turned into text
// (bytes that are not UTF-8 as U+FFFD), recorded as a pick and returned. A URL that names no local
// path fails with INTERNAL, the conversion's own text as the message, and records nothing.
std::expected<std::optional<std::string>, backend::AppError> accept_picked_path(const std::optional<DialogChoice>& answer,
                                                                                PickedPaths& picks = picked_paths());

// The local path a "file://" URL names (host empty or "localhost"), percent-decoded.
std::expected<std::string, std::string> file_url_to_path(std::string_view url);

}  // namespace qv::commands
