#include "qv/platform/log_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>
#include <vector>

#include "qv/platform/system/private_files.hpp"

namespace qv::platform {

namespace fs = std::filesystem;

RotatingLogFile::RotatingLogFile(fs::path folder, std::string stem, Clock clock)
    : folder_(std::move(folder)), stem_(std::move(stem)), clock_(std::move(clock)) {}

RotatingLogFile::~RotatingLogFile() {
  if (file_) std::fclose(file_);
}

std::expected<std::unique_ptr<RotatingLogFile>, std::string> RotatingLogFile::open(const fs::path& folder,
                                                                                    std::string stem, Clock clock) {
  // The log tells what the user did and where their files are: their own, like the data folder.
  const std::error_code ec = create_private_folders(folder);
  if (ec) return std::unexpected(fmt::format("cannot create the log folder {}: {}", folder.string(), ec.message()));
  std::unique_ptr<RotatingLogFile> log(new RotatingLogFile(folder, std::move(stem), std::move(clock)));
  if (!log->reopen()) {
    return std::unexpected(fmt::format("cannot open the log file {}: {}", log->path().string(), std::strerror(errno)));
  }
  std::lock_guard lock(log->mutex_);
  if (log->size_ >= kMaxBytes) log->rotate();
  log->prune(kKeptFiles);
  return log;
}

bool RotatingLogFile::reopen() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  const int fd = ::open(path().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) return false;
  file_ = ::fdopen(fd, "ab");
  if (!file_) {
    ::close(fd);
    return false;
  }
  std::error_code ec;
  auto size = fs::file_size(path(), ec);
  size_ = ec ? 0 : size;
  return true;
}

void RotatingLogFile::prune(std::size_t keep) {
  const std::string prefix = stem_ + "_";
  std::vector<std::pair<std::string, fs::path>> old;
  std::error_code ec;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    auto name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    std::string_view rest(name);
    rest.remove_prefix(prefix.size());
    if (rest.ends_with(".log.bak")) {
      rest.remove_suffix(8);
    } else if (rest.ends_with(".log")) {
      rest.remove_suffix(4);
    } else {
      continue;
    }
    old.emplace_back(std::string(rest), it->path());
  }
  std::sort(old.begin(), old.end());
  for (std::size_t i = 0; i + keep < old.size(); ++i) fs::remove(old[i].second, ec);
}

void RotatingLogFile::rotate() {
  prune(kKeptFiles - 1);
  std::time_t now = std::chrono::system_clock::to_time_t(clock_());
  std::tm utc{};
  gmtime_r(&now, &utc);
  auto stamp = fmt::format("{:04}-{:02}-{:02}_{:02}-{:02}-{:02}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                           utc.tm_hour, utc.tm_min, utc.tm_sec);
  fs::path target = folder_ / fmt::format("{}_{}.log", stem_, stamp);
  std::error_code ec;
  for (int n = 1; fs::exists(target, ec); ++n) target = folder_ / fmt::format("{}_{}_{}.log", stem_, stamp, n);
  std::fflush(file_);
  fs::rename(path(), target, ec);
  if (ec) return;  // keep appending to the current file
  reopen();
}

void RotatingLogFile::write(std::string_view line) {
  std::lock_guard lock(mutex_);
  if (size_ > 0 && size_ + line.size() > kMaxBytes) rotate();
  if (!file_) return;
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
  size_ += line.size();
}

}  // namespace qv::platform
