#pragma once
// Writing reproducible packages: "quorvel.json" plus the given files, in byte order of their
// paths, with fixed times and permissions, the entries read and compressed on one worker per
// processor. The previous package at the destination is replaced atomically and only by a
// complete, flushed and hashed new one; a package the reader would refuse is never written.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "qv/archive/error.hpp"
#include "qv/archive/hash.hpp"
#include "qv/archive/zip/zip_writer.hpp"

namespace qv::archive {

struct FileSource {
  explicit FileSource(std::filesystem::path file) : path(std::move(file)) {}
  FileSource(std::filesystem::path relative, std::filesystem::path folder)
      : path(std::move(relative)), confined_to(std::move(folder)) {}

  std::filesystem::path path;  // streamed from disk
  // When set, `path` is relative to this folder and is opened one component at a time below it
  // without following any link, so a link placed in the tree (even after it was listed) cannot
  // make the package read a file outside the folder. Such a path must not be absolute nor hold
  // "." or ".." components.
  std::filesystem::path confined_to;
};
struct BytesSource {
  std::string bytes;  // held in memory
};
using EntrySource = std::variant<FileSource, BytesSource>;

struct WriterEntry {
  std::string path;  // "/"-separated entry path
  EntrySource source;
};

struct WriteOptions {
  std::function<void(std::uint64_t written, std::uint64_t total)> progress;  // after each entry
  const std::atomic<bool>* cancel = nullptr;  // read before each entry
};

struct WrittenPackage {
  PackageHashes hashes;
  std::uint64_t files_count = 0;  // the manifest included
  std::uint64_t uncompressed_bytes = 0;
};

// A temporary name beside the destination for a write to go through: the destination's extension
// replaced by "qorv.tmp-<pid>-<n>", n counting the names this process took, so two writes to one
// destination never share one.
std::filesystem::path temporary_path_for(const std::filesystem::path& destination);

// Stored for empty files and already-compressed types, else Deflate level 6; 1980-01-01 00:00:00;
// Unix mode 0644; ZIP64 when the size is above 0xFFFFFFFE.
zip::EntrySettings entry_options_for(std::string_view path, std::uint64_t size);

ArchiveResult<WrittenPackage> write_package(std::string_view manifest, std::vector<WriterEntry> entries,
                                            const std::filesystem::path& destination, const WriteOptions& options);

}  // namespace qv::archive
