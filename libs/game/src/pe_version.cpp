// Reads the fixed file version from a PE file's version resource. The file is outside input:
// every offset and size is checked against what was actually read.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

#include "qv/game/unique_fd.hpp"
#include "qv/game/identify.hpp"

namespace qv::game {

namespace {

constexpr std::uint64_t kMaxResourceBytes = 16u << 20;
constexpr std::uint64_t kMaxVersionBytes = 64u << 10;
constexpr std::uint32_t kMaxDirEntries = 4096;
constexpr std::uint32_t kVersionResourceType = 16;
constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
constexpr std::uint32_t kSubdirectoryBit = 0x80000000u;

using Bytes = std::vector<std::uint8_t>;

std::optional<std::uint16_t> u16_at(const Bytes& b, std::uint64_t off) {
    if (off > b.size() || b.size() - off < 2) return std::nullopt;
    return static_cast<std::uint16_t>(b[off] | (b[off + 1] << 8));
}

std::optional<std::uint32_t> u32_at(const Bytes& b, std::uint64_t off) {
    if (off > b.size() || b.size() - off < 4) return std::nullopt;
    return static_cast<std::uint32_t>(b[off]) | (static_cast<std::uint32_t>(b[off + 1]) << 8) |
           (static_cast<std::uint32_t>(b[off + 2]) << 16) | (static_cast<std::uint32_t>(b[off + 3]) << 24);
}

class PeFile {
public:
    PeFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    std::uint64_t size() const { return size_; }

    // Up to `count` bytes at `offset`; fewer at the end of the file. A position past the end of
    // the file is a read failure.
    std::expected<Bytes, IoError> read_at(std::uint64_t offset, std::uint64_t count) const {
        if (offset > size_) return std::unexpected(IoError::other("read beyond the end of the file"));
        Bytes out(static_cast<std::size_t>(std::min(count, size_ - offset)));
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(IoError::from_errno(errno));
            }
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        out.resize(done);
        return out;
    }

private:
    int fd_;
    std::uint64_t size_;
};

struct Section {
    std::uint32_t virtual_address;
    std::uint32_t virtual_size;
    std::uint32_t raw_size;
    std::uint32_t raw_offset;
};

struct Mapped {
    std::uint64_t position;
    std::uint64_t available;
};

std::optional<Mapped> rva_to_file_offset(const std::vector<Section>& sections, std::uint32_t rva) {
    for (const auto& s : sections) {
        const std::uint64_t start = s.virtual_address;
        const std::uint64_t end = start + std::max(s.virtual_size, s.raw_size);
        if (rva < start || rva >= end) continue;
        const std::uint64_t delta = rva - start;
        return Mapped{delta + s.raw_offset, s.raw_size > delta ? s.raw_size - delta : 0};
    }
    return std::nullopt;
}

// The offset of the `index`-th entry of the directory at `dir`, or of the entry with id `id`.
std::optional<std::uint32_t> resource_dir_entry(const Bytes& data, std::uint64_t dir, std::optional<std::uint32_t> id) {
    const auto named = u16_at(data, dir + 12);
    const auto ids = u16_at(data, dir + 14);
    if (!named || !ids) return std::nullopt;
    const std::uint32_t count = std::min<std::uint32_t>(std::uint32_t{*named} + *ids, kMaxDirEntries);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t entry = dir + 16 + std::uint64_t{i} * 8;
        const auto name = u32_at(data, entry);
        const auto offset = u32_at(data, entry + 4);
        if (!name || !offset) return std::nullopt;
        if (!id || *name == *id) return *offset;
    }
    return std::nullopt;
}

std::optional<FileVersion> parse_version_info(const Bytes& b) {
    static constexpr char16_t kKey[] = u"VS_VERSION_INFO";  // with its terminating zero: 32 bytes
    if (b.size() < 6 + sizeof(kKey)) return std::nullopt;
    for (std::size_t i = 0; i < std::size(kKey); ++i) {
        if (u16_at(b, 6 + 2 * i) != static_cast<std::uint16_t>(kKey[i])) return std::nullopt;
    }
    const auto value_length = u16_at(b, 2);
    if (!value_length || *value_length < 52) return std::nullopt;
    constexpr std::uint64_t fixed = (6 + sizeof(kKey) + 3) / 4 * 4;  // 40
    if (b.size() < fixed + 16) return std::nullopt;
    if (u32_at(b, fixed) != kFixedFileInfoSignature) return std::nullopt;
    const std::uint32_t ms = *u32_at(b, fixed + 8);
    const std::uint32_t ls = *u32_at(b, fixed + 12);
    return FileVersion{static_cast<std::uint16_t>(ms >> 16), static_cast<std::uint16_t>(ms & 0xFFFF),
                       static_cast<std::uint16_t>(ls >> 16), static_cast<std::uint16_t>(ls & 0xFFFF)};
}

using VersionResult = std::expected<std::optional<FileVersion>, IoError>;

VersionResult read_version(const PeFile& file) {
    const std::optional<FileVersion> none;
    auto dos = file.read_at(0, 64);
    if (!dos) return std::unexpected(dos.error());
    if (dos->size() != 64 || (*dos)[0] != 'M' || (*dos)[1] != 'Z') return none;
    const std::uint64_t pe = *u32_at(*dos, 60);
    if (file.size() < pe + 24) return none;

    auto coff = file.read_at(pe, 24);
    if (!coff) return std::unexpected(coff.error());
    if (coff->size() != 24 || std::memcmp(coff->data(), "PE\0\0", 4) != 0) return none;
    const std::uint16_t section_count = *u16_at(*coff, 6);
    const std::uint16_t optional_size = *u16_at(*coff, 20);
    if (section_count < 1 || section_count > 96) return none;

    auto opt = file.read_at(pe + 24, optional_size);
    if (!opt) return std::unexpected(opt.error());
    const auto magic = u16_at(*opt, 0);
    std::uint64_t dirs = 0;
    if (magic == 0x10B) {
        dirs = 96;
    } else if (magic == 0x20B) {
        dirs = 112;
    } else {
        return none;
    }
    const auto dir_count = u32_at(*opt, dirs - 4);
    if (!dir_count || *dir_count < 3) return none;
    const auto resource_rva = u32_at(*opt, dirs + 16);
    const auto resource_size = u32_at(*opt, dirs + 20);
    if (!resource_rva || !resource_size || *resource_rva == 0 || *resource_size == 0) return none;

    auto table = file.read_at(pe + 24 + optional_size, std::uint64_t{section_count} * 40);
    if (!table) return std::unexpected(table.error());
    std::vector<Section> sections;
    for (std::uint64_t off = 0; off + 40 <= table->size(); off += 40) {
        sections.push_back(Section{*u32_at(*table, off + 12), *u32_at(*table, off + 8), *u32_at(*table, off + 16),
                                   *u32_at(*table, off + 20)});
    }

    const auto rsrc = rva_to_file_offset(sections, *resource_rva);
    if (!rsrc) return none;
    auto data = file.read_at(rsrc->position, std::min({std::uint64_t{*resource_size}, rsrc->available, kMaxResourceBytes}));
    if (!data) return std::unexpected(data.error());

    const auto type_dir = resource_dir_entry(*data, 0, kVersionResourceType);
    if (!type_dir || !(*type_dir & kSubdirectoryBit)) return none;
    const auto name_dir = resource_dir_entry(*data, *type_dir & ~kSubdirectoryBit, std::nullopt);
    if (!name_dir || !(*name_dir & kSubdirectoryBit)) return none;
    const auto language = resource_dir_entry(*data, *name_dir & ~kSubdirectoryBit, std::nullopt);
    if (!language || (*language & kSubdirectoryBit)) return none;
    const auto version_rva = u32_at(*data, *language);
    const auto version_size = u32_at(*data, std::uint64_t{*language} + 4);
    if (!version_rva || !version_size) return none;

    const auto where = rva_to_file_offset(sections, *version_rva);
    if (!where) return none;
    auto version = file.read_at(where->position, std::min({std::uint64_t{*version_size}, where->available, kMaxVersionBytes}));
    if (!version) return std::unexpected(version.error());
    return parse_version_info(*version);
}

}  // namespace

std::expected<std::optional<FileVersion>, IoError> read_file_version(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::unexpected(IoError::from_errno(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(IoError::from_errno(errno));
    return read_version(PeFile(fd.get(), static_cast<std::uint64_t>(st.st_size)));
}

}  // namespace qv::game
