#pragma once
// A fresh folder under the system's temporary folder for one test, removed with everything in it
// at the end, and small writers of the files the demo's file tests read.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "qv/backend/shared/random_id.hpp"

namespace qv::demo::testing {

class DemoTempFolder {
 public:
  DemoTempFolder() : path_(std::filesystem::temp_directory_path() / backend::random_uuid("qv-demo-test")) {
    std::filesystem::create_directories(path_);
  }
  DemoTempFolder(const DemoTempFolder&) = delete;
  DemoTempFolder& operator=(const DemoTempFolder&) = delete;
  ~DemoTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void write_demo_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file of `size` bytes that starts with the PNG signature.
inline void write_png_of_size(const std::filesystem::path& path, std::size_t size) {
  std::string bytes("\x89PNG\r\n\x1a\n", 8);
  bytes.resize(size, '\0');
  write_demo_file(path, bytes);
}

}  // namespace qv::demo::testing

#include <fcntl.h>
#include <unistd.h>

#include <span>
#include <utility>
#include <vector>

#include "qv/archive/zip/zip_writer.hpp"

namespace qv::demo::testing {

// A ZIP of stored entries; a name ending in "/" is written as a folder entry.
inline bool write_demo_zip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  archive::zip::ZipWriter zip(fd);
  bool ok = true;
  for (const auto& [name, bytes] : entries) {
    archive::zip::EntrySettings settings;
    settings.method = archive::zip::Method::Stored;
    if (name.ends_with('/')) settings.unix_mode = 040755;
    ok = ok && zip.start_entry(name, settings) && zip.write(std::as_bytes(std::span(bytes.data(), bytes.size()))) &&
         zip.finish_entry();
  }
  ok = ok && zip.finish();
  ::close(fd);
  return ok;
}

}  // namespace qv::demo::testing
