#include "qv/archive/zip/zip_reader.hpp"

#include <algorithm>
#include <optional>
#include <array>
#include <cstring>

#include <fmt/format.h>
#include <zlib.h>

#include "../posix_file.hpp"
#include "zip_format.hpp"

namespace qv::archive::zip {

namespace {

class DataErrorCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "zip data"; }
  std::string message(int value) const override {
    switch (static_cast<DataError>(value)) {
      case DataError::CrcMismatch: return "Invalid checksum";
      case DataError::CorruptDeflate: return "Corrupt deflate stream";
      case DataError::Truncated: return "Unexpected end of entry data";
    }
    return "Entry data error";
  }
  std::error_condition default_error_condition(int) const noexcept override {
    return std::errc::io_error;
  }
};

// Reads a byte range of the file sequentially through an 8 KiB buffer.
class BufferedRange {
 public:
  BufferedRange(int fd, std::uint64_t begin, std::uint64_t end) : fd_(fd), pos_(begin), end_(end) {}

  std::uint64_t remaining() const { return end_ - pos_ + (buf_len_ - buf_pos_); }

  // Copies exactly `n` bytes; false when the range or the file ends first.
  bool read(void* dest, std::size_t n, std::string& error) {
    auto* out = static_cast<unsigned char*>(dest);
    while (n > 0) {
      if (buf_pos_ == buf_len_) {
        if (pos_ >= end_) {
          error = "central directory is truncated";
          return false;
        }
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buf_.size(), end_ - pos_));
        std::error_code ec;
        const std::size_t got = detail::pread_full(fd_, std::as_writable_bytes(std::span(buf_.data(), want)), pos_, ec);
        if (ec) {
          error = fmt::format("reading the central directory failed: {}", ec.message());
          return false;
        }
        if (got < want) {
          error = "central directory is truncated";
          return false;
        }
        pos_ += got;
        buf_pos_ = 0;
        buf_len_ = got;
      }
      const std::size_t take = std::min(n, buf_len_ - buf_pos_);
      std::memcpy(out, buf_.data() + buf_pos_, take);
      buf_pos_ += take;
      out += take;
      n -= take;
    }
    return true;
  }

 private:
  int fd_;
  std::uint64_t pos_;
  std::uint64_t end_;
  std::array<unsigned char, 8192> buf_{};
  std::size_t buf_pos_ = 0;
  std::size_t buf_len_ = 0;
};

struct EndRecord {
  std::uint64_t entries = 0;
  std::uint64_t cd_size = 0;
  std::uint64_t cd_offset = 0;
  std::uint64_t cd_limit = 0;  // where the central directory must end at the latest
};

std::expected<EndRecord, std::string> find_end_record(int fd, std::uint64_t file_size) {
  if (file_size < kEndOfCentralDirSize) return std::unexpected("file is too small to be a ZIP archive");
  const std::uint64_t tail_len = std::min<std::uint64_t>(file_size, kEndOfCentralDirSize + kMaxCommentSize);
  const std::uint64_t tail_start = file_size - tail_len;
  std::vector<unsigned char> tail(static_cast<std::size_t>(tail_len));
  std::error_code ec;
  const std::size_t got = detail::pread_full(fd, std::as_writable_bytes(std::span(tail)), tail_start, ec);
  if (ec) return std::unexpected(fmt::format("reading the end of the archive failed: {}", ec.message()));
  if (got != tail.size()) return std::unexpected("the archive changed while it was read");

  // The last end record whose comment fits in the file.
  std::optional<std::size_t> found;
  for (std::size_t i = tail.size() - kEndOfCentralDirSize + 1; i-- > 0;) {
    if (get32(&tail[i]) != kEndOfCentralDirSig) continue;
    const std::size_t comment = get16(&tail[i + 20]);
    if (i + kEndOfCentralDirSize + comment <= tail.size()) {
      found = i;
      break;
    }
  }
  if (!found) return std::unexpected("could not find the end of the central directory");
  const unsigned char* e = &tail[*found];
  const std::uint64_t eocd_pos = tail_start + *found;
  const std::uint16_t disk = get16(e + 4);
  const std::uint16_t cd_disk = get16(e + 6);
  EndRecord rec;
  rec.entries = get16(e + 10);
  rec.cd_size = get32(e + 12);
  rec.cd_offset = get32(e + 16);
  rec.cd_limit = eocd_pos;
  if (get16(e + 8) != rec.entries) return std::unexpected("multi-disk archives are not supported");

  // A ZIP64 locator right before the end record points at the ZIP64 end record.
  if (eocd_pos >= kZip64LocatorSize) {
    const std::uint64_t loc_pos = eocd_pos - kZip64LocatorSize;
    const bool in_tail = loc_pos >= tail_start;
    std::array<unsigned char, kZip64LocatorSize> loc{};
    if (in_tail) {
      std::memcpy(loc.data(), &tail[static_cast<std::size_t>(loc_pos - tail_start)], loc.size());
    } else if (detail::pread_full(fd, std::as_writable_bytes(std::span(loc)), loc_pos, ec) != loc.size() || ec) {
      return std::unexpected("could not read the ZIP64 locator");
    }
    if (get32(loc.data()) == kZip64LocatorSig) {
      const std::uint64_t z64_pos = get64(loc.data() + 8);
      if (get32(loc.data() + 16) > 1 || get32(loc.data() + 4) != 0) {
        return std::unexpected("multi-disk archives are not supported");
      }
      if (z64_pos > loc_pos || loc_pos - z64_pos < kZip64EndSize) {
        return std::unexpected("ZIP64 end of central directory record is out of bounds");
      }
      std::array<unsigned char, kZip64EndSize> z{};
      if (detail::pread_full(fd, std::as_writable_bytes(std::span(z)), z64_pos, ec) != z.size() || ec) {
        return std::unexpected("could not read the ZIP64 end of central directory record");
      }
      if (get32(z.data()) != kZip64EndSig) {
        return std::unexpected("invalid ZIP64 end of central directory record");
      }
      if (get32(z.data() + 16) != 0 || get32(z.data() + 20) != 0 || get64(z.data() + 24) != get64(z.data() + 32)) {
        return std::unexpected("multi-disk archives are not supported");
      }
      rec.entries = get64(z.data() + 32);
      rec.cd_size = get64(z.data() + 40);
      rec.cd_offset = get64(z.data() + 48);
      rec.cd_limit = z64_pos;
      return rec;
    }
  }
  if (disk != 0 || cd_disk != 0) return std::unexpected("multi-disk archives are not supported");
  return rec;
}

// Applies the ZIP64 extra field to the sizes and offset that overflowed their 32-bit fields.
bool apply_zip64_extra(CentralEntry& entry, const unsigned char* extra, std::size_t len, bool need_usize,
                       bool need_csize, bool need_offset) {
  std::size_t pos = 0;
  while (pos + 4 <= len) {
    const std::uint16_t id = get16(extra + pos);
    const std::uint16_t size = get16(extra + pos + 2);
    pos += 4;
    if (size > len - pos) return false;
    if (id == kZip64ExtraId) {
      const unsigned char* p = extra + pos;
      std::size_t left = size;
      auto take = [&](std::uint64_t& field) {
        if (left < 8) return false;
        field = get64(p);
        p += 8;
        left -= 8;
        return true;
      };
      if (need_usize && !take(entry.uncompressed_size)) return false;
      if (need_csize && !take(entry.compressed_size)) return false;
      if (need_offset && !take(entry.local_header_offset)) return false;
      return true;
    }
    pos += size;
  }
  return !(need_usize || need_csize || need_offset);
}

}  // namespace

const std::error_category& data_error_category() {
  static const DataErrorCategory category;
  return category;
}

std::expected<ZipReader, std::string> ZipReader::open(int fd, std::uint64_t file_size) {
  auto end = find_end_record(fd, file_size);
  if (!end) return std::unexpected(end.error());
  if (end->cd_offset > end->cd_limit || end->cd_size > end->cd_limit - end->cd_offset) {
    return std::unexpected("central directory is out of bounds");
  }

  ZipReader reader;
  reader.fd_ = fd;
  reader.file_size_ = file_size;
  reader.cd_offset_ = end->cd_offset;

  BufferedRange range(fd, end->cd_offset, end->cd_offset + end->cd_size);
  std::string error;
  std::vector<unsigned char> var;  // name, extra and comment of one record
  for (std::uint64_t i = 0; i < end->entries; ++i) {
    if (range.remaining() < kCentralHeaderSize) return std::unexpected("central directory is truncated");
    std::array<unsigned char, kCentralHeaderSize> h{};
    if (!range.read(h.data(), h.size(), error)) return std::unexpected(error);
    if (get32(h.data()) != kCentralHeaderSig) return std::unexpected("invalid central directory header");
    CentralEntry entry;
    entry.version_made_by = get16(&h[4]);
    entry.flags = get16(&h[8]);
    entry.method = get16(&h[10]);
    entry.crc32 = get32(&h[16]);
    entry.compressed_size = get32(&h[20]);
    entry.uncompressed_size = get32(&h[24]);
    const std::size_t name_len = get16(&h[28]);
    const std::size_t extra_len = get16(&h[30]);
    const std::size_t comment_len = get16(&h[32]);
    const std::uint16_t disk = get16(&h[34]);
    entry.external_attributes = get32(&h[38]);
    entry.local_header_offset = get32(&h[42]);

    const std::size_t var_len = name_len + extra_len + comment_len;
    if (range.remaining() < var_len) return std::unexpected("central directory is truncated");
    var.resize(var_len);
    if (!range.read(var.data(), var_len, error)) return std::unexpected(error);
    entry.name.assign(reinterpret_cast<const char*>(var.data()), name_len);

    const bool need_usize = entry.uncompressed_size == 0xFFFFFFFF;
    const bool need_csize = entry.compressed_size == 0xFFFFFFFF;
    const bool need_offset = entry.local_header_offset == 0xFFFFFFFF;
    if ((need_usize || need_csize || need_offset) &&
        !apply_zip64_extra(entry, var.data() + name_len, extra_len, need_usize, need_csize, need_offset)) {
      return std::unexpected(fmt::format("invalid ZIP64 extra field for entry {}", i));
    }
    if (disk != 0 && disk != 0xFFFF) return std::unexpected("multi-disk archives are not supported");
    reader.entries_.push_back(std::move(entry));
  }
  return reader;
}

std::expected<std::uint64_t, std::string> ZipReader::data_start(std::size_t index) const {
  const CentralEntry& entry = entries_.at(index);
  const std::uint64_t offset = entry.local_header_offset;
  if (offset > cd_offset_ || cd_offset_ - offset < kLocalHeaderSize) {
    return std::unexpected("local file header is out of bounds");
  }
  std::array<unsigned char, kLocalHeaderSize> h{};
  std::error_code ec;
  if (detail::pread_full(fd_, std::as_writable_bytes(std::span(h)), offset, ec) != h.size() || ec) {
    return std::unexpected(ec ? fmt::format("reading a local file header failed: {}", ec.message())
                              : std::string("local file header is truncated"));
  }
  if (get32(h.data()) != kLocalHeaderSig) return std::unexpected("invalid local file header");
  return offset + kLocalHeaderSize + get16(&h[26]) + get16(&h[28]);
}

std::expected<std::vector<std::uint64_t>, std::string> ZipReader::data_starts() const {
  std::vector<std::size_t> order(entries_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return entries_[a].local_header_offset < entries_[b].local_header_offset;
  });
  std::vector<std::uint64_t> starts(entries_.size());
  std::vector<unsigned char> window(64 * 1024);
  std::uint64_t window_start = 0;
  std::size_t window_len = 0;
  for (const std::size_t index : order) {
    const std::uint64_t offset = entries_[index].local_header_offset;
    if (offset > cd_offset_ || cd_offset_ - offset < kLocalHeaderSize) {
      return std::unexpected("local file header is out of bounds");
    }
    if (offset < window_start || offset + kLocalHeaderSize > window_start + window_len) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(window.size(), cd_offset_ - offset));
      std::error_code ec;
      window_len = detail::pread_full(fd_, std::as_writable_bytes(std::span(window.data(), want)), offset, ec);
      if (ec) return std::unexpected(fmt::format("reading a local file header failed: {}", ec.message()));
      window_start = offset;
      if (window_len < kLocalHeaderSize) return std::unexpected("local file header is truncated");
    }
    const unsigned char* h = window.data() + (offset - window_start);
    if (get32(h) != kLocalHeaderSig) return std::unexpected("invalid local file header");
    starts[index] = offset + kLocalHeaderSize + get16(h + 26) + get16(h + 28);
  }
  return starts;
}

// ---------------------------------------------------------------------------------------------
// Entry data

struct EntryStream::State {
  int fd = -1;
  std::uint64_t in_pos = 0;     // next compressed byte to read
  std::uint64_t in_left = 0;    // compressed bytes not read yet
  std::uint32_t expected_crc = 0;
  std::uint32_t crc = 0;
  bool deflated = false;
  bool finished = false;  // end of data reached and checked
  bool stream_end = false;
  z_stream z{};
  bool z_open = false;
  std::vector<unsigned char> in;  // compressed input buffer (Deflate only)

  ~State() {
    if (z_open) inflateEnd(&z);
  }
};

EntryStream::EntryStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
EntryStream::EntryStream(EntryStream&&) noexcept = default;
EntryStream& EntryStream::operator=(EntryStream&&) noexcept = default;
EntryStream::~EntryStream() = default;

std::expected<EntryStream, std::string> ZipReader::open_entry(std::size_t index) const {
  const CentralEntry& entry = entries_.at(index);
  if (entry.method != kMethodStored && entry.method != kMethodDeflated) {
    return std::unexpected(fmt::format("compression method {} is not supported", entry.method));
  }
  if (entry.encrypted()) return std::unexpected("encrypted entries are not supported");
  auto start = data_start(index);
  if (!start) return std::unexpected(start.error());
  if (*start > cd_offset_ || entry.compressed_size > cd_offset_ - *start) {
    return std::unexpected("entry data is out of bounds");
  }
  auto state = std::make_unique<EntryStream::State>();
  state->fd = fd_;
  state->in_pos = *start;
  state->in_left = entry.compressed_size;
  state->expected_crc = entry.crc32;
  state->crc = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
  state->deflated = entry.method == kMethodDeflated;
  if (state->deflated) {
    if (inflateInit2(&state->z, -MAX_WBITS) != Z_OK) return std::unexpected("could not start inflating");
    state->z_open = true;
    state->in.resize(static_cast<std::size_t>(std::min<std::uint64_t>(64 * 1024, std::max<std::uint64_t>(entry.compressed_size, 1))));
  }
  return EntryStream(std::move(state));
}

std::expected<std::size_t, std::error_code> EntryStream::read(std::span<std::byte> out) {
  State& s = *state_;
  if (s.finished || out.empty()) return 0;
  std::size_t produced = 0;
  if (!s.deflated) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), s.in_left));
    if (want > 0) {
      std::error_code ec;
      produced = detail::pread_full(s.fd, out.first(want), s.in_pos, ec);
      if (ec) return std::unexpected(ec);
      if (produced < want) return std::unexpected(make_error_code(DataError::Truncated));
      s.in_pos += produced;
      s.in_left -= produced;
    }
  } else {
    s.z.next_out = reinterpret_cast<Bytef*>(out.data());
    s.z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size(), 1u << 30));
    const uInt out_cap = s.z.avail_out;
    while (s.z.avail_out > 0 && !s.stream_end) {
      if (s.z.avail_in == 0 && s.in_left > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(s.in.size(), s.in_left));
        std::error_code ec;
        const std::size_t got = detail::pread_full(s.fd, std::as_writable_bytes(std::span(s.in.data(), want)), s.in_pos, ec);
        if (ec) return std::unexpected(ec);
        if (got < want) return std::unexpected(make_error_code(DataError::Truncated));
        s.in_pos += got;
        s.in_left -= got;
        s.z.next_in = s.in.data();
        s.z.avail_in = static_cast<uInt>(got);
      }
      const int rc = inflate(&s.z, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        s.stream_end = true;
      } else if (rc == Z_BUF_ERROR) {
        if (s.z.avail_in == 0 && s.in_left == 0) return std::unexpected(make_error_code(DataError::Truncated));
      } else if (rc != Z_OK) {
        return std::unexpected(make_error_code(DataError::CorruptDeflate));
      }
    }
    produced = out_cap - s.z.avail_out;
  }
  if (produced > 0) {
    s.crc = static_cast<std::uint32_t>(crc32_z(s.crc, reinterpret_cast<const Bytef*>(out.data()), produced));
    return produced;
  }
  // End of data: the checksum decides.
  s.finished = true;
  if (s.crc != s.expected_crc) return std::unexpected(make_error_code(DataError::CrcMismatch));
  return 0;
}

}  // namespace qv::archive::zip
