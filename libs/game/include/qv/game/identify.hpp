#pragma once
// Identification of a game executable: the file version of its version resource and the SHA-256
// of the whole file, cached in memory while the file's size and modification time stay the same.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "qv/core_types/common/digest.hpp"
#include "qv/game/definition_source.hpp"
#include "qv/game/game_error.hpp"

namespace qv::game {

struct ExeIdentity {
    std::filesystem::path exe;           // as given
    std::optional<std::string> version;  // "{}.{}.{}.{}" from the fixed file version
    core_types::Digest sha256{};
    std::uint64_t bytes_hashed = 0;
};

struct IdentifyCacheEntry {
    ExeIdentity identity;
    std::uint64_t size = 0;
    std::optional<std::filesystem::file_time_type> modified;
    // The file the entry was made from (device and inode): a path that differs only in letter case
    // names another file on a case-sensitive file system.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// The identification cache of the game service: lower-cased path text (separators as given) → last
// result.
class IdentifyCache {
public:
    std::optional<IdentifyCacheEntry> find(const std::string& key) const;
    void insert(const std::string& key, IdentifyCacheEntry entry);
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, IdentifyCacheEntry> entries_;
};

using FileVersion = std::array<std::uint16_t, 4>;

std::expected<ExeIdentity, GameError> identify_executable(IdentifyCache& cache, const std::filesystem::path& exe);
// The executable of an install folder (by the definition's names), identified; a folder that holds
// none is NotAGameFolder.
std::expected<ExeIdentity, GameError> identify_in_folder(IdentifyCache& cache, const std::filesystem::path& folder,
                                                         const Definition& gsd);

// The fixed file version of a PE file's version resource; none when the file has none or it cannot
// be read from the headers. Only a failure to open, stat or read the file is an error.
std::expected<std::optional<FileVersion>, IoError> read_file_version(const std::filesystem::path& path);

// SHA-256 of the whole file, read in 1 MiB blocks, and the number of bytes read.
std::expected<std::pair<core_types::Digest, std::uint64_t>, IoError> sha256_file(const std::filesystem::path& path);

std::string sha256_hex(const core_types::Digest& digest);
std::string file_version_text(const FileVersion& version);

}  // namespace qv::game
