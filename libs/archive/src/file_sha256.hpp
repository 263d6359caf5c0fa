#pragma once
// The SHA-256 of a whole file that is already open, read from its start with positional reads
// (the descriptor's own offset is neither used nor moved). `hash_file` and an opened package's
// digest share it.

#include <cstdint>
#include <filesystem>
#include <string>

#include "qv/archive/error.hpp"
#include "qv/archive/hash.hpp"

namespace qv::archive::detail {

// The digest as hexadecimal text and the number of bytes read.
struct FileSha256 {
  std::string sha256;
  std::uint64_t size = 0;
};

// Read errors are `Io` on `path`.
ArchiveResult<FileSha256> sha256_of_open_file(int fd, const std::filesystem::path& path);

}  // namespace qv::archive::detail
