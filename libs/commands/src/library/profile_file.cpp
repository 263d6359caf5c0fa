#include "qv/commands/library/profile_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "qv/backend/shared/app_error_conversions.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/system/atomic_file.hpp"
#include "qv/platform/time.hpp"

namespace qv::commands {

namespace {

using backend::AppError;
using backend::ErrorCode;

AppError profile_file_error(std::string_view message) {
  return AppError{ErrorCode::Validation, std::string(message), std::nullopt};
}

AppError unreadable_profile_file(std::string_view cause) {
  return AppError{ErrorCode::Validation, fmt::format("Couldn't read the file: {}", cause), std::nullopt};
}

// The system's text of an errno value, as I/O failures show it.
std::string os_error_text(int err) {
  return backend::app_error_from_io(std::error_code(err, std::generic_category())).message;
}

// Closes the descriptor when it leaves scope.
class ProfileFileFd {
 public:
  explicit ProfileFileFd(int fd) : fd_(fd) {}
  ProfileFileFd(const ProfileFileFd&) = delete;
  ProfileFileFd& operator=(const ProfileFileFd&) = delete;
  ~ProfileFileFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// One line of the pretty text: a line feed and the indentation of `level`.
void profile_file_line(std::string& out, int level) {
  out += '\n';
  out.append(static_cast<std::size_t>(level) * 2, ' ');
}

void profile_file_key(std::string& out, int level, std::string_view key, bool first) {
  if (!first) out += ',';
  profile_file_line(out, level);
  json::write_string(key, out);
  out += ": ";
}

}  // namespace

ProfileFile build_profile_file(const backend::Profile& profile, std::string code, const backend::LoadOrder& order) {
  ProfileFile file;
  file.format = std::string(kProfileFileFormat);
  file.format_version = kProfileFileFormatVersion;
  file.name = profile.name;
  file.description = profile.description;
  file.exported_at = platform::format_rfc3339(std::chrono::floor<std::chrono::seconds>(platform::now()), 0);
  file.code = std::move(code);
  file.mods.reserve(order.entries.size());
  for (const auto& entry : order.entries) {
    file.mods.push_back(ProfileFileMod{entry.ref, entry.name, entry.version, entry.enabled, entry.locked, entry.position});
  }
  return file;
}

std::string profile_file_to_text(const ProfileFile& file) {
  std::string out = "{";
  profile_file_key(out, 1, "format", true);
  json::write_string(file.format, out);
  profile_file_key(out, 1, "formatVersion", false);
  json::write_unsigned(file.format_version, out);
  profile_file_key(out, 1, "name", false);
  json::write_string(file.name, out);
  profile_file_key(out, 1, "description", false);
  if (file.description) {
    json::write_string(*file.description, out);
  } else {
    out += "null";
  }
  profile_file_key(out, 1, "exportedAt", false);
  json::write_string(file.exported_at, out);
  profile_file_key(out, 1, "code", false);
  json::write_string(file.code, out);
  profile_file_key(out, 1, "mods", false);
  out += '[';
  for (std::size_t i = 0; i < file.mods.size(); ++i) {
    const ProfileFileMod& mod = file.mods[i];
    if (i > 0) out += ',';
    profile_file_line(out, 2);
    out += '{';
    profile_file_key(out, 3, "ref", true);
    json::write_string(mod.ref, out);
    profile_file_key(out, 3, "name", false);
    json::write_string(mod.name, out);
    profile_file_key(out, 3, "version", false);
    json::write_string(mod.version, out);
    profile_file_key(out, 3, "enabled", false);
    out += mod.enabled ? "true" : "false";
    profile_file_key(out, 3, "locked", false);
    out += mod.locked ? "true" : "false";
    profile_file_key(out, 3, "position", false);
    json::write_unsigned(mod.position, out);
    profile_file_line(out, 2);
    out += '}';
  }
  if (!file.mods.empty()) profile_file_line(out, 1);
  out += ']';
  profile_file_line(out, 0);
  out += '}';
  return out;
}

std::expected<void, AppError> write_profile_file(const ProfileFile& file, const std::filesystem::path& target) {
  const std::string text = profile_file_to_text(file);
  // The user's own file, to share: readable as their other files are, and not flushed (the
  // program never reads it back on its own).
  auto written = platform::write_file_atomic(target, text, kProfileFileTempExtension, platform::FileAccess::as_umask_allows,
                                             platform::FileFlush::unsynced);
  if (!written) return std::unexpected(backend::app_error_from_io(written.error().code));
  return {};
}

std::expected<ProfileFile, AppError> read_profile_file(const std::filesystem::path& path) {
  struct stat meta {};
  if (::stat(path.c_str(), &meta) != 0) {
    return std::unexpected(AppError{ErrorCode::NotFound, fmt::format("File not found: {}", path.string()), std::nullopt});
  }
  if (static_cast<std::uint64_t>(meta.st_size) > kMaxProfileFileBytes) {
    return std::unexpected(profile_file_error(profile_file_text::too_large));
  }
  // Opened without waiting: a blocking open or read of a FIFO picked by mistake would hold the
  // worker for good. Whatever then fails to read gives the system's own reason.
  ProfileFileFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::unexpected(unreadable_profile_file(os_error_text(errno)));

  // Never more than one byte past the bound: a file that grew since its size was asked, or a
  // device without an end, would otherwise fill the memory.
  std::string text;
  const std::size_t limit = kMaxProfileFileBytes + 1;
  char buffer[65536];
  while (text.size() < limit) {
    const std::size_t want = std::min(sizeof buffer, limit - text.size());
    const auto n = ::read(fd.get(), buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(unreadable_profile_file(os_error_text(errno)));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (text.size() > kMaxProfileFileBytes) return std::unexpected(profile_file_error(profile_file_text::too_large));

  auto record = json::from_text<ProfileFile>(text);
  if (!record) return std::unexpected(profile_file_error(profile_file_text::not_a_profile));
  if (record->format != kProfileFileFormat || record->format_version != kProfileFileFormatVersion) {
    return std::unexpected(profile_file_error(profile_file_text::newer_version));
  }
  return std::move(*record);
}

}  // namespace qv::commands
