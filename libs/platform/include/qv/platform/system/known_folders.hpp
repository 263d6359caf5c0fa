#pragma once
// The known folders of the Windows model (Documents, LocalAppData, ...) on this machine.
//
// On Linux the user's own folders come from the XDG base and user directories. A game installed
// inside a Wine or Proton prefix sees the folders of that prefix instead ("drive_c/users/<user>/
// Documents", "drive_c/Program Files", ...), so a lookup for an install asks with the install's
// folder.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv::platform {

enum class KnownFolder : std::uint8_t {
  ProgramFiles = 0,
  ProgramFilesX86 = 1,
  ProgramData = 2,
  Documents = 3,
  LocalAppData = 4,
  RoamingAppData = 5,
};

struct KnownFolderSet {
  std::array<std::optional<std::filesystem::path>, 6> folders;

  const std::optional<std::filesystem::path>& get(KnownFolder kind) const {
    return folders[static_cast<std::size_t>(kind)];
  }
  void set(KnownFolder kind, std::optional<std::filesystem::path> folder) {
    folders[static_cast<std::size_t>(kind)] = std::move(folder);
  }
  bool operator==(const KnownFolderSet&) const = default;
};

class KnownFolders {
 public:
  virtual ~KnownFolders() = default;
  // The current user's folders on this machine (none where the machine has no such folder).
  virtual KnownFolderSet for_user() const = 0;
  // The folders a program installed at `install_root` sees: those of the Wine prefix it lies in,
  // otherwise the user's.
  virtual KnownFolderSet for_install(const std::filesystem::path& install_root) const = 0;
};

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment.
EnvLookup system_environment();

// The folder of the Wine prefix that `path` lies in: the nearest parent that holds a "drive_c"
// folder with `path` inside that "drive_c". None when `path` is not inside a prefix.
std::optional<std::filesystem::path> find_wine_prefix(const std::filesystem::path& path);

// The known folders of one Wine prefix, for the prefix's user (the one named by USER when the
// prefix has that user, else "steamuser" as Proton makes it, else the first other than "Public").
KnownFolderSet wine_prefix_folders(const std::filesystem::path& prefix, const EnvLookup& env);

// The user's folders from XDG: Documents from XDG_DOCUMENTS_DIR (environment, else
// "user-dirs.dirs" in the configuration folder, else ~/Documents), LocalAppData from
// XDG_DATA_HOME (~/.local/share), RoamingAppData from XDG_CONFIG_HOME (~/.config). Linux has no
// program folders outside a prefix: those stay none.
KnownFolderSet xdg_folders(const EnvLookup& env);

// XDG for the user, the prefix's folders for installs inside a Wine prefix.
class SystemKnownFolders final : public KnownFolders {
 public:
  explicit SystemKnownFolders(EnvLookup env = system_environment());
  KnownFolderSet for_user() const override;
  KnownFolderSet for_install(const std::filesystem::path& install_root) const override;

 private:
  EnvLookup env_;
};

// Fixed folders for tests: the same set for the user and for every install.
class FakeKnownFolders final : public KnownFolders {
 public:
  explicit FakeKnownFolders(KnownFolderSet folders = {}) : folders_(std::move(folders)) {}
  KnownFolderSet for_user() const override { return folders_; }
  KnownFolderSet for_install(const std::filesystem::path&) const override { return folders_; }

 private:
  KnownFolderSet folders_;
};

}  // namespace qv::platform
