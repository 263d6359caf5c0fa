#pragma once
// Checking a downloaded file against its ticket: size, SHA-256 and, when given, BLAKE3, read in
// one pass.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "qv/core_types/common/error.hpp"
#include "qv/net/downloads/download_records.hpp"

namespace qv::net {

struct FileDigests {
  std::string sha256;                 // 64 lower-case hexadecimal digits
  std::optional<std::string> blake3;  // only when asked for
  std::uint64_t size = 0;
};

// Blocks: reads the file once through one 256 KiB buffer that feeds SHA-256 and, when asked,
// BLAKE3.
std::expected<FileDigests, std::error_code> hash_download_file(const std::filesystem::path& path, bool with_blake3);

// The size, then the SHA-256, then the BLAKE3 (when the request has one); the first difference is
// the corrupted error naming the download path's file name.
core_types::CoreResult<void> check_download_digests(const FileDigests& digests, const DownloadRequestPart& expected,
                                              const std::filesystem::path& download_path);

}  // namespace qv::net
