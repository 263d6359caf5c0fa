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
  std::uint64_t cd_end = 0;  // where the central directory ends: the record that follows it
  bool zip64 = false;
};

// Reads `n` bytes at `pos`; false when the file is shorter or the read fails.
bool read_at(int fd, std::uint64_t pos, unsigned char* out, std::size_t n) {
  std::error_code ec;
  return detail::pread_full(fd, std::as_writable_bytes(std::span(out, n)), pos, ec) == n && !ec;
}

std::expected<EndRecord, std::string> find_end_record(int fd, std::uint64_t file_size) {
  if (file_size < kEndOfCentralDirSize) return std::unexpected("file is too small to be a ZIP archive");
  const std::uint64_t tail_len = std::min<std::uint64_t>(file_size, kEndOfCentralDirSize + kMaxCommentSize);
  const std::uint64_t tail_start = file_size - tail_len;
  std::vector<unsigned char> tail(static_cast<std::size_t>(tail_len));
  std::error_code ec;
  const std::size_t got = detail::pread_full(fd, std::as_writable_bytes(std::span(tail)), tail_start, ec);
  if (ec) return std::unexpected(fmt::format("reading the end of the archive failed: {}", ec.message()));
  if (got != tail.size()) return std::unexpected("the archive changed while it was read");

  // The end record is the file's last 22 bytes when they are one without a comment; otherwise the
  // last signature of one in the tail, whatever the comment length it gives (the comment is not
  // read), which must leave room for the whole record.
  std::optional<std::size_t> found;
  const std::size_t last = tail.size() - kEndOfCentralDirSize;
  if (get32(&tail[last]) == kEndOfCentralDirSig && get16(&tail[last + 20]) == 0) {
    found = last;
  } else {
    for (std::size_t i = tail.size() - 3; i-- > 0;) {
      if (get32(&tail[i]) != kEndOfCentralDirSig) continue;
      if (i <= last) found = i;
      break;
    }
  }
  if (!found) return std::unexpected("could not find the end of the central directory");
  const unsigned char* e = &tail[*found];
  const std::uint64_t eocd_pos = tail_start + *found;
  // The disk numbers and the count of entries on this disk are not looked at: a split archive's
  // records point into the other parts and fail their own checks.
  EndRecord rec;
  rec.entries = get16(e + 10);
  rec.cd_size = get32(e + 12);
  rec.cd_offset = get32(e + 16);
  rec.cd_end = eocd_pos;

  // A ZIP64 locator right before the end record points at the ZIP64 end record, which normally
  // comes right before the locator. Without a ZIP64 end record at either place the 32-bit values
  // stand.
  if (eocd_pos < kZip64LocatorSize) return rec;
  const std::uint64_t loc_pos = eocd_pos - kZip64LocatorSize;
  std::array<unsigned char, kZip64LocatorSize> loc{};
  if (loc_pos >= tail_start) {
    std::memcpy(loc.data(), &tail[static_cast<std::size_t>(loc_pos - tail_start)], loc.size());
  } else if (!read_at(fd, loc_pos, loc.data(), loc.size())) {
    return std::unexpected("could not read the ZIP64 locator");
  }
  if (get32(loc.data()) != kZip64LocatorSig) return rec;
  if (get32(loc.data() + 16) > 1 || get32(loc.data() + 4) != 0) {
    return std::unexpected("multi-disk archives are not supported");
  }
  std::array<unsigned char, kZip64EndSize> z{};
  auto zip64_end_at = [&](std::uint64_t pos) {
    return pos <= loc_pos && loc_pos - pos >= kZip64EndSize && read_at(fd, pos, z.data(), z.size()) &&
           get32(z.data()) == kZip64EndSig;
  };
  std::uint64_t z64_pos = get64(loc.data() + 8);
  if (!zip64_end_at(z64_pos)) {
    if (loc_pos < kZip64EndSize || !zip64_end_at(loc_pos - kZip64EndSize)) return rec;
    z64_pos = loc_pos - kZip64EndSize;
  }
  if (get32(z.data() + 16) != 0 || get32(z.data() + 20) != 0) {
    return std::unexpected("multi-disk archives are not supported");
  }
  rec.entries = get64(z.data() + 32);
  rec.cd_size = get64(z.data() + 40);
  rec.cd_offset = get64(z.data() + 48);
  rec.cd_end = z64_pos;
  rec.zip64 = true;
  return rec;
}

// Checks that the extra fields fill the entry's extra area, and takes the sizes and offset that
// overflowed their 32-bit fields from its ZIP64 field. A missing ZIP64 field leaves them as they
// are (the entry then fails the size and bounds checks).
std::expected<void, std::string> read_extra(CentralEntry& entry, const unsigned char* extra, std::size_t len,
                                            std::uint64_t index) {
  bool zip64_done = false;
  std::size_t pos = 0;
  while (len - pos >= 4) {
    const std::uint16_t id = get16(extra + pos);
    const std::uint16_t size = get16(extra + pos + 2);
    pos += 4;
    if (size > len - pos) {
      return std::unexpected(
          fmt::format("extra field {:#06x} of entry {} runs past the end of the entry's extra fields", id, index));
    }
    if (id == kZip64ExtraId && !zip64_done) {
      zip64_done = true;
      const unsigned char* p = extra + pos;
      std::size_t left = size;
      auto take = [&](std::uint64_t& field) {
        if (field != 0xFFFFFFFF) return true;
        if (left < 8) return false;
        field = get64(p);
        p += 8;
        left -= 8;
        return true;
      };
      if (!take(entry.uncompressed_size) || !take(entry.compressed_size) || !take(entry.local_header_offset)) {
        return std::unexpected(fmt::format("invalid ZIP64 extra field for entry {}", index));
      }
    }
    pos += size;
  }
  return {};
}

}  // namespace

const std::error_category& data_error_category() {
  static const DataErrorCategory category;
  return category;
}

std::expected<ZipReader, std::string> ZipReader::open(int fd, std::uint64_t file_size) {
  auto end = find_end_record(fd, file_size);
  if (!end) return std::unexpected(end.error());
  // The directory ends where the record after it begins. An offset that differs from where that
  // puts it tells how many bytes were put before the archive (or taken from its front): every
  // local header offset moves by as much.
  if (end->cd_size > end->cd_end) return std::unexpected("central directory is out of bounds");
  const std::uint64_t cd_start = end->cd_end - end->cd_size;
  const bool moved_up = cd_start >= end->cd_offset;
  const std::uint64_t moved = moved_up ? cd_start - end->cd_offset : end->cd_offset - cd_start;
  // No record can confirm a move down: an empty directory recorded past where it is was not found.
  if (end->cd_size == 0 && !moved_up) {
    return std::unexpected(fmt::format("the central directory is recorded at {}, past its start at {}", end->cd_offset,
                                       cd_start));
  }

  ZipReader reader;
  reader.fd_ = fd;
  reader.file_size_ = file_size;
  reader.cd_offset_ = cd_start;

  // The records fill the directory; the name, extra fields and comment of the last one end with it
  // at the latest.
  BufferedRange range(fd, cd_start, end->cd_end);
  std::string error;
  std::vector<unsigned char> var;  // name, extra and comment of one record
  for (std::uint64_t i = 0; range.remaining() > 0; ++i) {
    if (range.remaining() < kCentralHeaderSize) return std::unexpected("central directory is truncated");
    std::array<unsigned char, kCentralHeaderSize> h{};
    if (!range.read(h.data(), h.size(), error)) return std::unexpected(error);
    if (get32(h.data()) != kCentralHeaderSig) return std::unexpected("invalid central directory header");
    CentralEntry entry;
    entry.version_made_by = get16(&h[4]);
    const std::uint16_t version_needed = get16(&h[6]);
    entry.flags = get16(&h[8]);
    entry.method = get16(&h[10]);
    entry.crc32 = get32(&h[16]);
    entry.compressed_size = get32(&h[20]);
    entry.uncompressed_size = get32(&h[24]);
    std::size_t name_len = get16(&h[28]);
    std::size_t extra_len = get16(&h[30]);
    std::size_t comment_len = get16(&h[32]);
    entry.external_attributes = get32(&h[38]);
    entry.local_header_offset = get32(&h[42]);

    const std::uint64_t left = range.remaining();
    name_len = static_cast<std::size_t>(std::min<std::uint64_t>(name_len, left));
    extra_len = static_cast<std::size_t>(std::min<std::uint64_t>(extra_len, left - name_len));
    comment_len = static_cast<std::size_t>(std::min<std::uint64_t>(comment_len, left - name_len - extra_len));
    const std::size_t var_len = name_len + extra_len + comment_len;
    var.resize(var_len);
    if (!range.read(var.data(), var_len, error)) return std::unexpected(error);
    entry.name.assign(reinterpret_cast<const char*>(var.data()), name_len);

    if ((version_needed & 0xFF) > kMaxVersionNeeded) {
      return std::unexpected(fmt::format("entry {} needs version {}.{} of the ZIP format", i,
                                         (version_needed & 0xFF) / 10, (version_needed & 0xFF) % 10));
    }
    if (auto extra = read_extra(entry, var.data() + name_len, extra_len, i); !extra) {
      return std::unexpected(extra.error());
    }
    if (entry.flags & kFlagPatchedData) return std::unexpected(fmt::format("entry {} holds patched data", i));
    if (entry.uncompressed_size == 0 && entry.crc32 != 0) {
      return std::unexpected(fmt::format("entry {} holds no data but gives a CRC-32 of {:08x}", i, entry.crc32));
    }
    if (moved_up) {
      entry.local_header_offset =
          entry.local_header_offset > UINT64_MAX - moved ? UINT64_MAX : entry.local_header_offset + moved;
    } else {
      entry.local_header_offset = entry.local_header_offset < moved ? UINT64_MAX : entry.local_header_offset - moved;
    }
    reader.entries_.push_back(std::move(entry));
  }
  // The end record's count, of which a directory without ZIP64 records keeps the low 16 bits.
  const std::uint64_t records = reader.entries_.size();
  if (!reader.entries_.empty() && (end->zip64 ? records : records & 0xFFFF) != end->entries) {
    return std::unexpected(fmt::format("the end of the central directory counts {} entries, the directory holds {}",
                                       end->entries, records));
  }
  return reader;
}

namespace {

// The local header `h` of `entry`, followed by `after` readable bytes: where the data begins. The
// header must repeat the entry's name as the central directory gives it.
std::expected<std::uint64_t, std::string> check_local_header(const CentralEntry& entry, std::size_t index,
                                                             std::uint64_t offset, const unsigned char* h,
                                                             std::size_t after) {
  if (get32(h) != kLocalHeaderSig) return std::unexpected("invalid local file header");
  const std::size_t name_len = get16(h + 26);
  const bool ascii = std::none_of(entry.name.begin(), entry.name.end(),
                                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (name_len != entry.name.size() || (!ascii && ((get16(h + 6) ^ entry.flags) & kFlagUtf8) != 0) ||
      (name_len <= after && std::memcmp(h + kLocalHeaderSize, entry.name.data(), name_len) != 0)) {
    return std::unexpected(fmt::format("the local header of entry {} names another file than the central directory",
                                       index));
  }
  if (name_len > after) return std::unexpected("local file header is out of bounds");
  return offset + kLocalHeaderSize + name_len + get16(h + 28);
}

}  // namespace

std::expected<std::uint64_t, std::string> ZipReader::data_start(std::size_t index) const {
  const CentralEntry& entry = entries_.at(index);
  const std::uint64_t offset = entry.local_header_offset;
  if (offset > cd_offset_ || cd_offset_ - offset < kLocalHeaderSize) {
    return std::unexpected("local file header is out of bounds");
  }
  std::vector<unsigned char> h(
      static_cast<std::size_t>(std::min<std::uint64_t>(kLocalHeaderSize + entry.name.size(), cd_offset_ - offset)));
  std::error_code ec;
  if (detail::pread_full(fd_, std::as_writable_bytes(std::span(h)), offset, ec) != h.size() || ec) {
    return std::unexpected(ec ? fmt::format("reading a local file header failed: {}", ec.message())
                              : std::string("local file header is truncated"));
  }
  return check_local_header(entry, index, offset, h.data(), h.size() - kLocalHeaderSize);
}

std::expected<LocalHeaders, std::string> ZipReader::local_headers() const {
  std::vector<std::size_t> order(entries_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return entries_[a].local_header_offset < entries_[b].local_header_offset;
  });
  LocalHeaders out;
  out.data_starts.resize(entries_.size());
  std::string first_renamed;  // the complaint about the first entry, in directory order, whose name differs
  std::size_t first_index = 0;
  // Room for a local header with the longest name.
  std::vector<unsigned char> window(128 * 1024);
  std::uint64_t window_start = 0;
  std::size_t window_len = 0;
  for (const std::size_t index : order) {
    const CentralEntry& entry = entries_[index];
    const std::uint64_t offset = entry.local_header_offset;
    if (offset > cd_offset_ || cd_offset_ - offset < kLocalHeaderSize) {
      return std::unexpected("local file header is out of bounds");
    }
    if (offset < window_start || offset + kLocalHeaderSize + entry.name.size() > window_start + window_len) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(window.size(), cd_offset_ - offset));
      std::error_code ec;
      window_len = detail::pread_full(fd_, std::as_writable_bytes(std::span(window.data(), want)), offset, ec);
      if (ec) return std::unexpected(fmt::format("reading a local file header failed: {}", ec.message()));
      window_start = offset;
      if (window_len < kLocalHeaderSize) return std::unexpected("local file header is truncated");
    }
    const unsigned char* h = window.data() + (offset - window_start);
    if (get32(h) != kLocalHeaderSig) return std::unexpected("invalid local file header");
    out.data_starts[index] = offset + kLocalHeaderSize + get16(h + 26) + get16(h + 28);
    const std::size_t after = window_len - static_cast<std::size_t>(offset - window_start) - kLocalHeaderSize;
    if (first_renamed.empty() || index < first_index) {
      if (auto checked = check_local_header(entry, index, offset, h, after); !checked) {
        first_renamed = std::move(checked.error());
        first_index = index;
      }
    }
  }
  out.renamed = std::move(first_renamed);
  return out;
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
        // The compressed data is used up before the stream says it ends: what it gave is all there
        // is, and the CRC-32 and the size decide whether that is the entry.
        if (s.z.avail_in == 0 && s.in_left == 0) s.stream_end = true;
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
