// A ZIP archive of the files as given (no manifest added), entries stored uncompressed.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "qv/archive/zip/zip_writer.hpp"

namespace qv::testing {

inline void write_stored_zip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& files) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  archive::zip::ZipWriter zip(fd);
  archive::zip::EntrySettings stored;
  stored.method = archive::zip::Method::Stored;
  for (const auto& [name, bytes] : files) {
    EXPECT_TRUE(zip.start_entry(name, stored));
    EXPECT_TRUE(zip.write(std::as_bytes(std::span(bytes.data(), bytes.size()))));
    EXPECT_TRUE(zip.finish_entry());
  }
  EXPECT_TRUE(zip.finish());
  ::close(fd);
}

}  // namespace qv::testing
