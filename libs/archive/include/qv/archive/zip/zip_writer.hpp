#pragma once
// A writer of the ZIP container over zlib: entries with fixed settings, local headers patched in
// place (no data descriptors), ZIP64 records wherever sizes, offsets or the entry count need them.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace qv::archive::zip {

enum class Method : std::uint16_t { Stored = 0, Deflated = 8 };

struct EntrySettings {
  Method method = Method::Deflated;
  int deflate_level = 6;
  std::uint16_t dos_time = 0;       // 00:00:00
  std::uint16_t dos_date = 0x21;    // 1980-01-01
  std::uint32_t unix_mode = 0100644;
  bool large_file = false;          // ZIP64 local header

  bool operator==(const EntrySettings&) const = default;
};

// An I/O failure of the output file, or a refusal of the ZIP format (text).
struct WriteFailure {
  std::error_code io;
  std::string text;
};

struct WrittenEntry {
  std::uint64_t size = 0;
  std::uint64_t compressed_size = 0;
  std::uint32_t crc32 = 0;
};

struct DeflateState;

// One entry made ready apart from the writer (on another thread, say): the bytes it has in the
// archive, deflated or as they are, with its size and CRC-32.
struct PreparedEntry {
  EntrySettings settings;
  WrittenEntry written;
  std::vector<std::byte> data;
};

// Prepares entries with the writer's own compression: adding a prepared entry to a ZipWriter
// gives the bytes that start_entry, write and finish_entry give for the same data. One thread
// at a time; the deflate state is kept from one entry to the next.
class EntryPreparer {
 public:
  EntryPreparer();
  EntryPreparer(const EntryPreparer&) = delete;
  EntryPreparer& operator=(const EntryPreparer&) = delete;
  ~EntryPreparer();

  std::expected<void, WriteFailure> start(const EntrySettings& settings);
  std::expected<void, WriteFailure> write(std::span<const std::byte> data);
  std::expected<PreparedEntry, WriteFailure> finish();

 private:
  std::unique_ptr<DeflateState> deflater_;
  std::optional<PreparedEntry> current_;
  bool deflating_ = false;
};

class ZipWriter {
 public:
  // Writes to the open, empty, seekable file `fd` (kept open by the caller).
  explicit ZipWriter(int fd);
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;
  ~ZipWriter();

  std::expected<void, WriteFailure> start_entry(std::string_view name, const EntrySettings& settings);
  std::expected<void, WriteFailure> write(std::span<const std::byte> data);
  std::expected<WrittenEntry, WriteFailure> finish_entry();
  // Writes a whole entry made by an EntryPreparer (no entry may be open).
  std::expected<void, WriteFailure> add_prepared(std::string_view name, const PreparedEntry& entry);
  // Writes the central directory and flushes the buffer.
  std::expected<void, WriteFailure> finish();

  // Bytes of the archive so far (buffered ones included).
  std::uint64_t position() const { return position_; }

 private:
  struct Record;
  std::expected<void, WriteFailure> put(std::span<const std::byte> data);
  std::expected<void, WriteFailure> put(const std::string& data);
  std::expected<void, WriteFailure> flush();

  int fd_;
  std::uint64_t position_ = 0;
  std::vector<std::byte> buffer_;
  std::size_t buffered_ = 0;
  std::vector<Record> records_;
  struct Current;
  std::unique_ptr<Current> current_;
  std::expected<void, WriteFailure> put_local_header(std::string_view name, const EntrySettings& settings,
                                                     std::uint16_t flags, const WrittenEntry& written);
  std::unique_ptr<DeflateState> deflater_;
};

}  // namespace qv::archive::zip
