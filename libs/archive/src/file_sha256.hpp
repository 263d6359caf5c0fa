#pragma once
// The SHA-256 of a whole file that is already open, read from its start with positional reads
// (the descriptor's own offset is neither used nor moved). `hash_file` and an opened package's
// digest share it.

#include <filesystem>

#include "qv/archive/error.hpp"
#include "qv/archive/hash.hpp"

namespace qv::archive::detail {

// Read errors are `Io` on `path`.
ArchiveResult<FileSha256> sha256_of_open_file(int fd, const std::filesystem::path& path);

}  // namespace qv::archive::detail
