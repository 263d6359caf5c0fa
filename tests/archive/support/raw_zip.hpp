#pragma once
// A ZIP writer of the tests' own that can produce any hostile layout: every header field can be
// set by hand, data can be shared between records, the central directory cut short.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qv::archive::testing {

struct RawEntry {
  std::string name;
  std::string data;                    // uncompressed content
  std::uint16_t method = 8;            // 0 stored, 8 deflated, anything else written as is
  std::uint16_t flags = 0x0800;        // UTF-8 names
  std::uint16_t made_by = (3 << 8) | 20;  // Unix host
  std::uint32_t external = 0100644u << 16;
  std::optional<std::string> raw;       // stored bytes instead of compressing `data`
  std::optional<std::uint64_t> size;    // declared uncompressed size
  std::optional<std::uint64_t> csize;   // declared compressed size
  std::optional<std::uint32_t> crc;     // declared CRC-32
  std::optional<std::size_t> share_data_of;  // reuse the local header of an earlier entry
  bool zip64 = false;                   // write sizes and offset through the ZIP64 extra field
  // Sizes and CRC-32 in a data descriptor after the data (flag bit 3), the local header's zero;
  // `descriptor_signature` writes the descriptor's optional signature.
  bool data_descriptor = false;
  bool descriptor_signature = true;
  std::string local_extra;              // more extra fields, after the ZIP64 one
  std::string central_extra;
  std::string comment;                  // the entry's comment in the central directory

  static RawEntry file(std::string name, std::string data, std::uint16_t method = 8) {
    RawEntry e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.method = method;
    return e;
  }
  static RawEntry dir(std::string name) {
    RawEntry e;
    e.name = std::move(name);
    e.method = 0;
    e.external = 040755u << 16;
    return e;
  }
};

struct RawZipOptions {
  std::size_t cut_central_directory = 0;  // bytes removed from the end of the central directory
  bool zip64_end = false;                 // write the ZIP64 end record and locator
  std::string comment;                    // the archive's comment after the end record
  std::string prefix;                     // bytes before the first local header (offsets count them)
  // The central directory's records in this order of the entries (default: the entries' order).
  std::vector<std::size_t> central_order;

  static RawZipOptions cut(std::size_t bytes) {
    RawZipOptions o;
    o.cut_central_directory = bytes;
    return o;
  }
  static RawZipOptions with_zip64_end() {
    RawZipOptions o;
    o.zip64_end = true;
    return o;
  }
};

// Where build_raw_zip put each record, as offsets in the bytes it returned.
struct RawZipLayout {
  std::vector<std::size_t> local_headers;    // per entry (shared data: the shared header)
  std::vector<std::size_t> central_records;  // per entry, in the entries' order
  std::vector<std::size_t> data_ends;        // per entry: the end of its data (and descriptor)
  std::size_t central_directory = 0;
  std::optional<std::size_t> zip64_end;
  std::optional<std::size_t> zip64_locator;
  std::size_t end_record = 0;
};

std::string deflate_raw(const std::string& data, int level = 6);
std::uint32_t crc32_of(const std::string& data);

std::string build_raw_zip(const std::vector<RawEntry>& entries, const RawZipOptions& options = {},
                          RawZipLayout* layout = nullptr);

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

// A fresh folder under the system's temporary folder, removed (with read-only content) at the end.
class TempDir {
 public:
  TempDir();
  explicit TempDir(const std::filesystem::path& base);
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Names directly inside the folder, sorted.
  std::vector<std::string> list() const;

 private:
  std::filesystem::path path_;
};

}  // namespace qv::archive::testing
