#pragma once
// A reader of the ZIP container that exposes what package checks need (flags, host, external
// attributes, local header offsets, data starts) and treats every field as hostile: offsets and
// sizes are checked against the file before use and nothing is allocated by a declared size.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace qv::archive::zip {

struct CentralEntry {
  std::string name;  // raw bytes as stored
  std::uint16_t version_made_by = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;  // counting bytes put before the archive
  std::uint32_t external_attributes = 0;

  std::uint8_t host_system() const { return static_cast<std::uint8_t>(version_made_by >> 8); }
  bool utf8_flag() const { return (flags & 0x0800) != 0; }
  // Traditional or strong encryption.
  bool encrypted() const { return (flags & 0x0041) != 0; }
};

// Errors while reading an entry's data (the CRC-32 check included).
enum class DataError {
  CrcMismatch = 1,
  CorruptDeflate,
  Truncated,
};
const std::error_category& data_error_category();
inline std::error_code make_error_code(DataError e) { return {static_cast<int>(e), data_error_category()}; }

// The decompressed data of one entry. Not thread-safe; one reader per entry at a time.
class EntryStream {
 public:
  EntryStream(EntryStream&&) noexcept;
  EntryStream& operator=(EntryStream&&) noexcept;
  ~EntryStream();

  // Fills `out` as far as the data goes. Returns 0 at the end of the data, after the CRC-32 was
  // checked; a mismatch, a damaged stream or an I/O failure is an error.
  std::expected<std::size_t, std::error_code> read(std::span<std::byte> out);

 private:
  friend class ZipReader;
  struct State;
  explicit EntryStream(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

struct LocalHeaders {
  std::vector<std::uint64_t> data_starts;  // where each entry's data begins, in directory order
  // Empty, or what is wrong with the first entry (in directory order) whose local header does not
  // repeat its name.
  std::string renamed;
};

class ZipReader {
 public:
  // Reads the central directory of an open file of `file_size` bytes. The descriptor stays
  // owned by the caller and must outlive the reader and its streams.
  static std::expected<ZipReader, std::string> open(int fd, std::uint64_t file_size);

  const std::vector<CentralEntry>& entries() const { return entries_; }
  std::uint64_t central_directory_offset() const { return cd_offset_; }

  // Where the entry's data begins, read from its local header, which must repeat the entry's name.
  std::expected<std::uint64_t, std::string> data_start(std::size_t index) const;

  // The local headers of every entry, read in file order through one buffer.
  std::expected<LocalHeaders, std::string> local_headers() const;

  // Opens an entry for reading its decompressed data (Stored or Deflated only); its local header
  // must repeat its name (data_start).
  std::expected<EntryStream, std::string> open_entry(std::size_t index) const;

 private:
  int fd_ = -1;
  std::uint64_t file_size_ = 0;
  std::uint64_t cd_offset_ = 0;
  std::vector<CentralEntry> entries_;
};

}  // namespace qv::archive::zip

template <>
struct std::is_error_code_enum<qv::archive::zip::DataError> : std::true_type {};
