#include "qv/archive/package.hpp"

#include <algorithm>
#include <optional>
#include <cerrno>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

#include "posix_file.hpp"
#include "qv/archive/zip/zip_reader.hpp"
#include "qv/core_types/common/paths.hpp"
#include "qv/core_types/common/text.hpp"
#include "qv/platform/unicode.hpp"
#include "zip/cp437.hpp"
#include "zip/zip_format.hpp"
#include "archive_names.hpp"

namespace qv::archive {

using detail::kManifestName;

struct OpenedPackage::Impl {
  detail::Fd fd;
  zip::ZipReader reader;
};

OpenedPackage::OpenedPackage() = default;
OpenedPackage::OpenedPackage(OpenedPackage&&) noexcept = default;
OpenedPackage& OpenedPackage::operator=(OpenedPackage&&) noexcept = default;
OpenedPackage::~OpenedPackage() = default;

std::expected<zip::EntryStream, std::string> OpenedPackage::open_entry(std::size_t index) const {
  return impl_->reader.open_entry(index);
}

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

bool has_non_ascii(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The Unix mode the entry's external attributes give, if any.
std::optional<std::uint32_t> unix_mode(const zip::CentralEntry& e) {
  const std::uint32_t ext = e.external_attributes;
  if (ext == 0) return std::nullopt;
  const std::uint8_t host = e.host_system();
  if (host == zip::kHostMsDos) {
    std::uint32_t mode = (ext & 0x10) ? 040775 : 0100664;
    if (ext & 0x01) mode = (mode & ~07777u) | ((mode & 07777u) & 0555u);
    return mode;
  }
  const std::uint32_t upper = ext >> 16;
  if (host == zip::kHostUnix || upper != 0) return upper;
  return std::nullopt;
}

bool is_special(const zip::CentralEntry& e, bool is_dir) {
  if (const auto mode = unix_mode(e)) {
    if ((*mode & 0xA000) == 0xA000) return true;
    switch (*mode & 0xF000) {
      case 0: break;
      case 0x4000:
        if (!(is_dir || e.uncompressed_size == 0)) return true;
        break;
      case 0x8000:
        if (is_dir) return true;
        break;
      default: return true;
    }
  }
  return (e.external_attributes & 0x400) != 0;  // Windows reparse point
}

std::string method_text(std::uint16_t method) {
  if (method == zip::kMethodStored) return "Stored";
  if (method == zip::kMethodDeflated) return "Deflated";
  return fmt::format("Unsupported({})", method);
}

}  // namespace

ArchiveResult<OpenedPackage> open_package_archive(const std::filesystem::path& path, const ArchiveLimits& limits) {
  const std::string shown = core_types::path_to_string_lossy(path);
  detail::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(ArchiveError::io(shown, errno_code(errno)));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(ArchiveError::io(shown, errno_code(errno)));
  const auto file_size = static_cast<std::uint64_t>(st.st_size);
  if (file_size > limits.max_archive_bytes) {
    return std::unexpected(archive_error::ArchiveTooLarge{file_size, limits.max_archive_bytes});
  }

  auto reader = zip::ZipReader::open(fd.get(), file_size);
  if (!reader) return std::unexpected(ArchiveError::invalid_zip(reader.error()));
  const auto& records = reader->entries();

  {
    std::unordered_set<std::string_view> names;
    names.reserve(records.size());
    for (const auto& r : records) names.insert(r.name);
    if (names.size() > limits.max_entries) {
      return std::unexpected(archive_error::TooManyEntries{names.size(), limits.max_entries});
    }
    if (records.size() > names.size()) {
      return std::unexpected(archive_error::Collision{"<duplicate>", "<duplicate>"});
    }
  }

  // Overlap rule: every entry's data must end before the next local header and before the
  // central directory. Then every local header must name its entry.
  {
    auto locals = reader->local_headers();
    if (!locals) return std::unexpected(ArchiveError::invalid_zip(locals.error()));
    const auto* starts = &locals->data_starts;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    spans.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      const std::uint64_t start = (*starts)[i];
      if (records[i].compressed_size > std::numeric_limits<std::uint64_t>::max() - start) {
        return std::unexpected(ArchiveError::invalid_zip("File data end offset overflows u64"));
      }
      spans.emplace_back(records[i].local_header_offset, start + records[i].compressed_size);
    }
    std::sort(spans.begin(), spans.end());
    std::uint64_t previous_end = 0;
    for (const auto& [header, end] : spans) {
      if (end > reader->central_directory_offset() || header < previous_end) {
        return std::unexpected(archive_error::OverlappingEntries{});
      }
      previous_end = end;
    }
    if (!locals->renamed.empty()) return std::unexpected(ArchiveError::invalid_zip(std::move(locals->renamed)));
  }

  OpenedPackage package;
  package.path_ = path;
  package.limits_ = limits;
  package.entries_.reserve(records.size());
  // Case-folded safe path -> (safe path, is_dir) of the first entry seen under it.
  std::unordered_map<std::string, std::pair<std::string, bool>> folded;
  folded.reserve(records.size());
  std::uint64_t total = 0;

  for (std::size_t i = 0; i < records.size(); ++i) {
    const zip::CentralEntry& r = records[i];
    std::string name;
    if (r.utf8_flag()) {
      name = core_types::path_to_string_lossy(r.name);
      if (!platform::is_valid_utf8(r.name)) {
        return std::unexpected(archive_error::UnsafePath{name, EntryPathError{EntryPathErrorKind::Encoding, {}, kMaxEntryPathChars}});
      }
    } else if (has_non_ascii(r.name)) {
      return std::unexpected(
          archive_error::UnsafePath{zip::decode_cp437(r.name), EntryPathError{EntryPathErrorKind::Encoding, {}, kMaxEntryPathChars}});
    } else {
      name = r.name;
    }
    auto safe = check_entry_path(name);
    if (!safe) return std::unexpected(archive_error::UnsafePath{name, safe.error()});
    if (r.encrypted()) return std::unexpected(archive_error::Encrypted{name});
    const bool is_dir = name.ends_with('/');
    if (is_special(r, is_dir)) return std::unexpected(archive_error::SymlinkOrSpecial{name});
    if (r.method != zip::kMethodStored && r.method != zip::kMethodDeflated) {
      return std::unexpected(archive_error::UnsupportedCompression{name, method_text(r.method)});
    }
    if (is_dir && r.uncompressed_size != 0) return std::unexpected(archive_error::SymlinkOrSpecial{name});
    if (r.method == zip::kMethodStored && r.uncompressed_size != r.compressed_size) {
      return std::unexpected(archive_error::SizeMismatch{name});
    }
    if (r.uncompressed_size >= limits.ratio_min_bytes) {
      const std::uint64_t ratio = r.uncompressed_size / std::max<std::uint64_t>(r.compressed_size, 1);
      if (ratio > limits.max_ratio) {
        return std::unexpected(archive_error::RatioTooHigh{name, ratio, limits.max_ratio});
      }
    }
    total = saturating_add(total, r.uncompressed_size);
    if (total > limits.max_expanded_bytes) {
      return std::unexpected(archive_error::ExpandedTooLarge{limits.max_expanded_bytes});
    }
    std::string safe_path(*safe);
    auto key = core_types::to_upper_unicode(safe_path);
    if (auto it = folded.find(key); it != folded.end()) {
      if (!(is_dir && it->second.second)) {
        return std::unexpected(archive_error::Collision{it->second.first, name});
      }
    } else {
      folded.emplace(std::move(key), std::make_pair(safe_path, is_dir));
    }
    package.entries_.push_back(
        PackageEntry{std::move(safe_path), i, r.uncompressed_size, r.compressed_size, r.crc32, is_dir});
  }

  // Parent rule: no entry may use a file as its folder.
  for (const auto& entry : package.entries_) {
    for (std::size_t slash = entry.path.find('/'); slash != std::string::npos;
         slash = entry.path.find('/', slash + 1)) {
      const auto it = folded.find(core_types::to_upper_unicode(std::string_view(entry.path).substr(0, slash)));
      if (it != folded.end() && !it->second.second) {
        return std::unexpected(archive_error::Collision{it->second.first, entry.path});
      }
    }
  }

  package.total_expanded_bytes_ = total;
  package.impl_ = std::make_unique<OpenedPackage::Impl>(OpenedPackage::Impl{std::move(fd), std::move(*reader)});
  return package;
}

ArchiveResult<std::string> read_manifest_entry(const OpenedPackage& package) {
  const auto& entries = package.entries();
  const auto it = std::find_if(entries.begin(), entries.end(),
                               [](const PackageEntry& e) { return !e.is_dir && e.path == kManifestName; });
  if (it == entries.end()) return std::unexpected(archive_error::ManifestMissing{});
  const std::uint64_t max = package.limits().max_manifest_bytes;
  if (it->size > max) return std::unexpected(archive_error::ManifestTooLarge{max});
  auto stream = package.open_entry(it->index);
  if (!stream) return std::unexpected(ArchiveError::invalid_zip(stream.error()));

  std::string text;
  text.reserve(static_cast<std::size_t>(it->size));
  std::array<std::byte, 16384> chunk{};
  while (text.size() <= max) {
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), max + 1 - text.size()));
    auto n = stream->read(std::span(chunk).first(room));
    if (!n) return std::unexpected(ArchiveError::io(core_types::path_to_string_lossy(package.path()), n.error()));
    if (*n == 0) break;
    text.append(reinterpret_cast<const char*>(chunk.data()), *n);
  }
  if (text.size() > max) return std::unexpected(archive_error::ManifestTooLarge{max});
  if (!platform::is_valid_utf8(text)) return std::unexpected(archive_error::ManifestNotUtf8{});
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}

}  // namespace qv::archive
