#pragma once
// The program's log file: "<stem>.log" in a folder, appended to across runs and rotated by size.
// A rotated file is renamed "<stem>_YYYY-MM-DD_hh-mm-ss.log" (UTC; "_1", "_2", ... added when the
// name is taken) and at most five rotated files are kept. One lock covers the size test, the
// rotation and the write, so lines from different threads never interleave.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace qv::platform {

class RotatingLogFile {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  static constexpr std::uint64_t kMaxBytes = 5'242'880;
  static constexpr std::size_t kKeptFiles = 5;

  // Creates the folder when missing, opens the file for appending, rotates it at once when it
  // already holds kMaxBytes or more, and removes rotated files beyond the five newest.
  static std::expected<std::unique_ptr<RotatingLogFile>, std::string> open(
      const std::filesystem::path& folder, std::string stem = "quorvel", Clock clock = std::chrono::system_clock::now);
  ~RotatingLogFile();
  RotatingLogFile(const RotatingLogFile&) = delete;
  RotatingLogFile& operator=(const RotatingLogFile&) = delete;

  // Appends one line (the caller ends it with "\n"), rotating first when a non-empty file would
  // pass kMaxBytes. A rotation that fails keeps writing to the current file.
  void write(std::string_view line);

  std::filesystem::path path() const { return folder_ / (stem_ + ".log"); }

 private:
  RotatingLogFile(std::filesystem::path folder, std::string stem, Clock clock);
  bool reopen();
  void rotate();
  void prune(std::size_t keep);

  std::mutex mutex_;
  std::filesystem::path folder_;
  std::string stem_;
  Clock clock_;
  std::FILE* file_ = nullptr;
  std::uint64_t size_ = 0;
};

}  // namespace qv::platform
