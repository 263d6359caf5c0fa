#include "qv/demo/demo_mod_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "qv/backend/shared/app_error_conversions.hpp"
#include "qv/demo/demo_state.hpp"

namespace qv::demo {

namespace {

struct FolderParts {
  std::string_view owner;
  std::string_view slug;
  std::string_view version;
};

FolderParts folder_parts(const DemoMod& mod) {
  const std::string_view ref = mod.mod.ref;
  const auto slash = ref.find('/');
  if (slash == std::string_view::npos) return {"local", ref, mod.mod.version};
  return {ref.substr(0, slash), ref.substr(slash + 1), mod.mod.version};
}

// One name inside its parent: not empty, not "." or "..", no separator and no NUL.
bool plain_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool plain_parts(const FolderParts& parts) {
  return plain_component(parts.owner) && plain_component(parts.slug) && plain_component(parts.version);
}

// An open folder, closed when the holder goes.
class FolderHandle {
 public:
  explicit FolderHandle(int fd) : fd_(fd) {}
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  ~FolderHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

backend::AppError link_refused(const std::filesystem::path& at) {
  return demo_error(backend::ErrorCode::PermissionDenied,
                    fmt::format("{} is a link or not a folder, so the mod's folder isn't created there.", at.string()));
}

}  // namespace

std::filesystem::path demo_staging_dir(const std::filesystem::path& data_dir, const DemoMod& mod) {
  const FolderParts parts = folder_parts(mod);
  return data_dir / "staging" / parts.owner / parts.slug / parts.version;
}

std::expected<std::filesystem::path, backend::AppError> create_demo_mod_folder(const std::filesystem::path& data_dir,
                                                                               const DemoMod& mod) {
  const FolderParts parts = folder_parts(mod);
  if (!plain_parts(parts)) {
    return std::unexpected(demo_error(backend::ErrorCode::PermissionDenied,
                                      "This mod's folder would lie outside the demo's staging folder."));
  }
  std::error_code error;
  std::filesystem::create_directories(data_dir, error);
  if (error) return std::unexpected(backend::app_error_from_io(error));
  FolderHandle folder(::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return std::unexpected(backend::app_error_from_io({errno, std::generic_category()}));

  // Each level is made and then opened relative to its parent without following a link, so a
  // link planted anywhere below the data folder is refused rather than walked through.
  std::filesystem::path at = data_dir;
  const std::array<std::string, 4> names{"staging", std::string(parts.owner), std::string(parts.slug),
                                         std::string(parts.version)};
  for (const auto& name : names) {
    at /= name;
    if (::mkdirat(folder.get(), name.c_str(), 0755) != 0 && errno != EEXIST) {
      return std::unexpected(backend::app_error_from_io({errno, std::generic_category()}));
    }
    const int next = ::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      if (errno == ELOOP || errno == ENOTDIR) return std::unexpected(link_refused(at));
      return std::unexpected(backend::app_error_from_io({errno, std::generic_category()}));
    }
    folder.reset(next);
  }
  return demo_staging_dir(data_dir, mod);
}

}  // namespace qv::demo
