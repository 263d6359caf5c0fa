#include "support/raw_zip.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include <unistd.h>
#include <zlib.h>

#include "qv/archive/extract.hpp"

namespace qv::archive::testing {

namespace {
template <int N>
void put_le(std::string& o, std::uint64_t v) {
  char bytes[N];
  for (int i = 0; i < N; ++i) bytes[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  o.append(bytes, N);
}
void put16(std::string& o, std::uint32_t v) { put_le<2>(o, v); }
void put32(std::string& o, std::uint32_t v) { put_le<4>(o, v); }
void put64(std::string& o, std::uint64_t v) { put_le<8>(o, v); }
}  // namespace

std::string deflate_raw(const std::string& data, int level) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::uint32_t crc32_of(const std::string& data) {
  return static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

std::string build_raw_zip(const std::vector<RawEntry>& entries, const RawZipOptions& options, RawZipLayout* layout) {
  RawZipLayout where;
  std::string out = options.prefix;
  std::vector<std::uint64_t> offsets;
  std::vector<std::uint64_t> csizes;
  for (const auto& e : entries) {
    if (e.share_data_of) {
      offsets.push_back(offsets.at(*e.share_data_of));
      csizes.push_back(csizes.at(*e.share_data_of));
      where.local_headers.push_back(where.local_headers.at(*e.share_data_of));
      where.data_ends.push_back(where.data_ends.at(*e.share_data_of));
      continue;
    }
    const std::string body = e.raw ? *e.raw : (e.method == 8 ? deflate_raw(e.data) : e.data);
    const std::uint64_t size = e.size.value_or(e.data.size());
    const std::uint64_t csize = e.csize.value_or(body.size());
    const std::uint32_t crc = e.crc.value_or(crc32_of(e.data));
    const bool dd = e.data_descriptor;
    offsets.push_back(out.size());
    where.local_headers.push_back(out.size());
    csizes.push_back(csize);
    put32(out, 0x04034b50);
    put16(out, e.zip64 ? 45 : 20);
    put16(out, e.flags | (dd ? 0x0008 : 0));
    put16(out, e.method);
    put16(out, 0);
    put16(out, 0x21);
    put32(out, dd ? 0 : crc);
    put32(out, e.zip64 ? 0xFFFFFFFFu : dd ? 0 : static_cast<std::uint32_t>(csize));
    put32(out, e.zip64 ? 0xFFFFFFFFu : dd ? 0 : static_cast<std::uint32_t>(size));
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    put16(out, static_cast<std::uint32_t>((e.zip64 ? 20 : 0) + e.local_extra.size()));
    out += e.name;
    if (e.zip64) {
      put16(out, 1);
      put16(out, 16);
      put64(out, dd ? 0 : size);
      put64(out, dd ? 0 : csize);
    }
    out += e.local_extra;
    out += body;
    if (dd) {
      if (e.descriptor_signature) put32(out, 0x08074b50);
      put32(out, crc);
      if (e.zip64) {
        put64(out, csize);
        put64(out, size);
      } else {
        put32(out, static_cast<std::uint32_t>(csize));
        put32(out, static_cast<std::uint32_t>(size));
      }
    }
    where.data_ends.push_back(out.size());
  }
  const std::uint64_t cd_start = out.size();
  where.central_directory = out.size();
  where.central_records.resize(entries.size());
  std::vector<std::size_t> order = options.central_order;
  if (order.empty()) {
    for (std::size_t i = 0; i < entries.size(); ++i) order.push_back(i);
  }
  for (const std::size_t i : order) {
    const auto& e = entries[i];
    const RawEntry& src = e.share_data_of ? entries[*e.share_data_of] : e;
    const std::uint64_t size = e.size.value_or(src.data.size());
    const std::uint64_t csize = e.csize.value_or(csizes[i]);
    where.central_records[i] = out.size();
    put32(out, 0x02014b50);
    put16(out, e.made_by);
    put16(out, e.zip64 ? 45 : 20);
    put16(out, e.flags | (src.data_descriptor ? 0x0008 : 0));
    put16(out, e.method);
    put16(out, 0);
    put16(out, 0x21);
    put32(out, e.crc.value_or(crc32_of(src.data)));
    put32(out, e.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(csize));
    put32(out, e.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size));
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    put16(out, static_cast<std::uint32_t>((e.zip64 ? 28 : 0) + e.central_extra.size()));
    put16(out, static_cast<std::uint32_t>(e.comment.size()));
    put16(out, 0);
    put16(out, 0);
    put32(out, e.external);
    put32(out, e.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(offsets[i]));
    out += e.name;
    if (e.zip64) {
      put16(out, 1);
      put16(out, 24);
      put64(out, size);
      put64(out, csize);
      put64(out, offsets[i]);
    }
    out += e.central_extra;
    out += e.comment;
  }
  const std::uint64_t cd_size = out.size() - cd_start;
  out.resize(out.size() - std::min<std::size_t>(options.cut_central_directory, cd_size));
  const std::uint64_t count = entries.size();
  const bool zip64_end = options.zip64_end || count > 0xFFFF;
  if (zip64_end) {
    const std::uint64_t z64 = out.size();
    where.zip64_end = out.size();
    put32(out, 0x06064b50);
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, count);
    put64(out, count);
    put64(out, cd_size);
    put64(out, cd_start);
    where.zip64_locator = out.size();
    put32(out, 0x07064b50);
    put32(out, 0);
    put64(out, z64);
    put32(out, 1);
  }
  where.end_record = out.size();
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  const bool big = zip64_end;
  put16(out, big ? 0xFFFF : static_cast<std::uint32_t>(count));
  put16(out, big ? 0xFFFF : static_cast<std::uint32_t>(count));
  put32(out, zip64_end ? 0xFFFFFFFFu : static_cast<std::uint32_t>(cd_size));
  put32(out, zip64_end ? 0xFFFFFFFFu : static_cast<std::uint32_t>(cd_start));
  put16(out, static_cast<std::uint32_t>(options.comment.size()));
  out += options.comment;
  if (layout != nullptr) *layout = std::move(where);
  return out;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& base) {
  std::string templ = (base / "qv-archive-test-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = templ;
}

TempDir::~TempDir() { (void)remove_folder_tree(path_); }

std::vector<std::string> TempDir::list() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace qv::archive::testing
