#include "qv/archive/zip/zip_writer.hpp"

#include <cerrno>
#include <cstring>

#include <unistd.h>
#include <zlib.h>

#include "../posix_file.hpp"
#include "zip_format.hpp"

namespace qv::archive::zip {

namespace {
constexpr std::uint32_t k32Max = 0xFFFFFFFF;
constexpr std::uint16_t kVersionMadeBy = (kHostUnix << 8) | 45;

std::unexpected<WriteFailure> zip_failure(std::string text) { return std::unexpected(WriteFailure{{}, std::move(text)}); }
std::unexpected<WriteFailure> io_failure(int err) {
  return std::unexpected(WriteFailure{std::error_code(err, std::generic_category()), {}});
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}
}  // namespace

struct ZipWriter::Record {
  std::string name;
  EntrySettings settings;
  std::uint16_t flags = 0;
  std::uint64_t offset = 0;
  WrittenEntry written;
};

struct ZipWriter::Current {
  Record record;
  std::uint64_t data_start = 0;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  z_stream* z = nullptr;  // the writer's deflate state while a Deflated entry is open
};

// One deflate state and output buffer, reset for every entry of the same level.
struct DeflateState {
  z_stream z{};
  int level = -1;
  std::vector<unsigned char> out = std::vector<unsigned char>(64 * 1024);

  ~DeflateState() {
    if (level >= 0) deflateEnd(&z);
  }
  bool start(int wanted) {
    if (level == wanted) return deflateReset(&z) == Z_OK;
    if (level >= 0) deflateEnd(&z);
    level = -1;
    z = z_stream{};
    if (deflateInit2(&z, wanted, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    level = wanted;
    return true;
  }
  // Deflates `data` (Z_NO_FLUSH) or ends the stream (Z_FINISH, no data), handing every piece of
  // output to `sink`.
  template <typename Sink>
  std::expected<void, WriteFailure> run(std::span<const std::byte> data, int flush, Sink&& sink) {
    if (data.empty() && flush != Z_FINISH) return {};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    while (true) {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      const int rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) return zip_failure("compression failed");
      const std::size_t n = out.size() - z.avail_out;
      if (auto ok = sink(std::as_bytes(std::span(out.data(), n))); !ok) return ok;
      if (flush == Z_FINISH ? rc == Z_STREAM_END : z.avail_in == 0) return {};
    }
  }
};

EntryPreparer::EntryPreparer() : deflater_(std::make_unique<DeflateState>()) {}
EntryPreparer::~EntryPreparer() = default;

std::expected<void, WriteFailure> EntryPreparer::start(const EntrySettings& settings) {
  if (current_) return zip_failure("an entry is still open");
  deflating_ = settings.method == Method::Deflated;
  if (deflating_ && !deflater_->start(settings.deflate_level)) return zip_failure("could not start compressing");
  current_.emplace();
  current_->settings = settings;
  current_->written.crc32 = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
  return {};
}

std::expected<void, WriteFailure> EntryPreparer::write(std::span<const std::byte> data) {
  if (!current_) return zip_failure("no entry is open");
  PreparedEntry& e = *current_;
  e.written.crc32 = static_cast<std::uint32_t>(crc32_z(e.written.crc32, reinterpret_cast<const Bytef*>(data.data()), data.size()));
  e.written.size += data.size();
  auto append = [&](std::span<const std::byte> bytes) -> std::expected<void, WriteFailure> {
    e.data.insert(e.data.end(), bytes.begin(), bytes.end());
    return {};
  };
  if (!deflating_) return append(data);
  return deflater_->run(data, Z_NO_FLUSH, append);
}

std::expected<PreparedEntry, WriteFailure> EntryPreparer::finish() {
  if (!current_) return zip_failure("no entry is open");
  PreparedEntry& e = *current_;
  if (deflating_) {
    auto append = [&](std::span<const std::byte> bytes) -> std::expected<void, WriteFailure> {
      e.data.insert(e.data.end(), bytes.begin(), bytes.end());
      return {};
    };
    if (auto ok = deflater_->run({}, Z_FINISH, append); !ok) return std::unexpected(ok.error());
  }
  e.written.compressed_size = e.data.size();
  PreparedEntry done = std::move(e);
  current_.reset();
  return done;
}

ZipWriter::ZipWriter(int fd) : fd_(fd), buffer_(8192), deflater_(std::make_unique<DeflateState>()) {}
ZipWriter::~ZipWriter() = default;

std::expected<void, WriteFailure> ZipWriter::flush() {
  if (buffered_ == 0) return {};
  if (auto ec = detail::write_all(fd_, std::span(buffer_.data(), buffered_))) return std::unexpected(WriteFailure{ec, {}});
  buffered_ = 0;
  return {};
}

std::expected<void, WriteFailure> ZipWriter::put(std::span<const std::byte> data) {
  if (data.empty()) return {};
  position_ += data.size();
  if (data.size() >= buffer_.size()) {
    if (auto ok = flush(); !ok) return ok;
    if (auto ec = detail::write_all(fd_, data)) return std::unexpected(WriteFailure{ec, {}});
    return {};
  }
  if (buffered_ + data.size() > buffer_.size()) {
    if (auto ok = flush(); !ok) return ok;
  }
  std::memcpy(buffer_.data() + buffered_, data.data(), data.size());
  buffered_ += data.size();
  return {};
}

std::expected<void, WriteFailure> ZipWriter::put(const std::string& data) {
  return put(std::as_bytes(std::span(data.data(), data.size())));
}

// The local header; an entry being written gets zero CRC-32 and sizes, patched when it ends.
std::expected<void, WriteFailure> ZipWriter::put_local_header(std::string_view name, const EntrySettings& settings,
                                                              std::uint16_t flags, const WrittenEntry& written) {
  const bool large = settings.large_file;
  std::string h;
  put32(h, kLocalHeaderSig);
  put16(h, large ? 45 : 20);
  put16(h, flags);
  put16(h, static_cast<std::uint16_t>(settings.method));
  put16(h, settings.dos_time);
  put16(h, settings.dos_date);
  put32(h, written.crc32);
  put32(h, large ? k32Max : static_cast<std::uint32_t>(written.compressed_size));
  put32(h, large ? k32Max : static_cast<std::uint32_t>(written.size));
  put16(h, static_cast<std::uint16_t>(name.size()));
  put16(h, large ? 20 : 0);
  h.append(name);
  if (large) {
    put16(h, kZip64ExtraId);
    put16(h, 16);
    put64(h, written.size);
    put64(h, written.compressed_size);
  }
  return put(h);
}

std::expected<void, WriteFailure> ZipWriter::start_entry(std::string_view name, const EntrySettings& settings) {
  if (current_) return zip_failure("an entry is still open");
  if (name.size() > 0xFFFF) return zip_failure("entry name is too long");
  auto cur = std::make_unique<Current>();
  cur->record.name = std::string(name);
  cur->record.settings = settings;
  cur->record.flags = is_ascii(name) ? 0 : kFlagUtf8;
  cur->record.offset = position_;

  if (auto ok = put_local_header(name, settings, cur->record.flags, WrittenEntry{}); !ok) return ok;
  cur->data_start = position_;
  cur->crc = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
  if (settings.method == Method::Deflated) {
    if (!deflater_->start(settings.deflate_level)) return zip_failure("could not start compressing");
    cur->z = &deflater_->z;
  }
  current_ = std::move(cur);
  return {};
}

std::expected<void, WriteFailure> ZipWriter::write(std::span<const std::byte> data) {
  if (!current_) return zip_failure("no entry is open");
  Current& c = *current_;
  c.crc = static_cast<std::uint32_t>(crc32_z(c.crc, reinterpret_cast<const Bytef*>(data.data()), data.size()));
  c.size += data.size();
  if (c.z == nullptr) return put(data);
  return deflater_->run(data, Z_NO_FLUSH, [&](std::span<const std::byte> out) { return put(out); });
}

std::expected<WrittenEntry, WriteFailure> ZipWriter::finish_entry() {
  if (!current_) return zip_failure("no entry is open");
  Current& c = *current_;
  if (c.z != nullptr) {
    auto ok = deflater_->run({}, Z_FINISH, [&](std::span<const std::byte> out) { return put(out); });
    if (!ok) return std::unexpected(ok.error());
  }
  WrittenEntry written{c.size, position_ - c.data_start, c.crc};
  const bool large = c.record.settings.large_file;
  if (!large && (written.size > k32Max - 1 || written.compressed_size > k32Max - 1)) {
    return zip_failure("Large file option has not been set");
  }
  // Patch CRC-32 and sizes into the local header.
  if (auto ok = flush(); !ok) return std::unexpected(ok.error());
  std::string patch;
  put32(patch, written.crc32);
  put32(patch, large ? k32Max : static_cast<std::uint32_t>(written.compressed_size));
  put32(patch, large ? k32Max : static_cast<std::uint32_t>(written.size));
  auto pwrite_all = [&](const std::string& bytes, std::uint64_t at) -> std::expected<void, WriteFailure> {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return io_failure(errno);
      }
      done += static_cast<std::size_t>(n);
    }
    return {};
  };
  if (auto ok = pwrite_all(patch, c.record.offset + 14); !ok) return std::unexpected(ok.error());
  if (large) {
    std::string sizes;
    put64(sizes, written.size);
    put64(sizes, written.compressed_size);
    const std::uint64_t extra_at = c.record.offset + kLocalHeaderSize + c.record.name.size() + 4;
    if (auto ok = pwrite_all(sizes, extra_at); !ok) return std::unexpected(ok.error());
  }
  c.record.written = written;
  records_.push_back(std::move(c.record));
  current_.reset();
  return written;
}

std::expected<void, WriteFailure> ZipWriter::add_prepared(std::string_view name, const PreparedEntry& entry) {
  if (current_) return zip_failure("an entry is still open");
  if (name.size() > 0xFFFF) return zip_failure("entry name is too long");
  const WrittenEntry& written = entry.written;
  if (!entry.settings.large_file && (written.size > k32Max - 1 || written.compressed_size > k32Max - 1)) {
    return zip_failure("Large file option has not been set");
  }
  Record record{std::string(name), entry.settings, static_cast<std::uint16_t>(is_ascii(name) ? 0 : kFlagUtf8),
                position_, written};
  if (auto ok = put_local_header(name, entry.settings, record.flags, written); !ok) return ok;
  if (auto ok = put(entry.data); !ok) return ok;
  records_.push_back(std::move(record));
  return {};
}

std::expected<void, WriteFailure> ZipWriter::finish() {
  if (current_) return zip_failure("an entry is still open");
  const std::uint64_t cd_start = position_;
  for (const Record& r : records_) {
    const bool big_size = r.written.size >= k32Max;
    const bool big_csize = r.written.compressed_size >= k32Max;
    const bool big_offset = r.offset >= k32Max;
    std::string extra;
    if (big_size || big_csize || big_offset) {
      std::string fields;
      if (big_size) put64(fields, r.written.size);
      if (big_csize) put64(fields, r.written.compressed_size);
      if (big_offset) put64(fields, r.offset);
      put16(extra, kZip64ExtraId);
      put16(extra, static_cast<std::uint16_t>(fields.size()));
      extra += fields;
    }
    const bool zip64 = r.settings.large_file || !extra.empty();
    std::string h;
    put32(h, kCentralHeaderSig);
    put16(h, kVersionMadeBy);
    put16(h, zip64 ? 45 : 20);
    put16(h, r.flags);
    put16(h, static_cast<std::uint16_t>(r.settings.method));
    put16(h, r.settings.dos_time);
    put16(h, r.settings.dos_date);
    put32(h, r.written.crc32);
    put32(h, big_csize ? k32Max : static_cast<std::uint32_t>(r.written.compressed_size));
    put32(h, big_size ? k32Max : static_cast<std::uint32_t>(r.written.size));
    put16(h, static_cast<std::uint16_t>(r.name.size()));
    put16(h, static_cast<std::uint16_t>(extra.size()));
    put16(h, 0);  // comment
    put16(h, 0);  // disk
    put16(h, 0);  // internal attributes
    put32(h, r.settings.unix_mode << 16);
    put32(h, big_offset ? k32Max : static_cast<std::uint32_t>(r.offset));
    h += r.name;
    h += extra;
    if (auto ok = put(h); !ok) return ok;
  }
  const std::uint64_t cd_size = position_ - cd_start;
  const std::uint64_t count = records_.size();
  const bool zip64_end = count >= 0xFFFF || cd_size >= k32Max || cd_start >= k32Max;
  std::string end;
  if (zip64_end) {
    const std::uint64_t z64_at = position_;
    put32(end, kZip64EndSig);
    put64(end, kZip64EndSize - 12);
    put16(end, kVersionMadeBy);
    put16(end, 45);
    put32(end, 0);
    put32(end, 0);
    put64(end, count);
    put64(end, count);
    put64(end, cd_size);
    put64(end, cd_start);
    put32(end, kZip64LocatorSig);
    put32(end, 0);
    put64(end, z64_at);
    put32(end, 1);
  }
  put32(end, kEndOfCentralDirSig);
  put16(end, 0);
  put16(end, 0);
  put16(end, count >= 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(count));
  put16(end, count >= 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(count));
  put32(end, cd_size >= k32Max ? k32Max : static_cast<std::uint32_t>(cd_size));
  put32(end, cd_start >= k32Max ? k32Max : static_cast<std::uint32_t>(cd_start));
  put16(end, 0);
  if (auto ok = put(end); !ok) return ok;
  return flush();
}

}  // namespace qv::archive::zip
