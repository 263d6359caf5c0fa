#include "qv/game/identify.hpp"

#include <fcntl.h>
#include "qv/platform/crypto/sha256.hpp"
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "qv/game/detect.hpp"
#include "qv/game/system_env.hpp"
#include "qv/game/unique_fd.hpp"
#include "qv/platform/ascii.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::game {

namespace fs = std::filesystem;

namespace {
constexpr const char* kIdentifyLog = "qv_game::identify";
constexpr std::size_t kHashBlock = 1u << 20;

// The path's text lower-cased (ASCII at once, full Unicode lower-casing otherwise); separators are
// kept as they are. Two files whose names differ only in letter case share a key on a
// case-sensitive file system: the entry's device and inode tell them apart.
std::string cache_key(const fs::path& exe) {
    const std::string text = platform::utf8_lossy(exe.native());
    const bool ascii = std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii ? platform::ascii_lower(text) : platform::to_lower(text);
}
}  // namespace

std::optional<IdentifyCacheEntry> IdentifyCache::find(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

void IdentifyCache::insert(const std::string& key, IdentifyCacheEntry entry) {
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(key, std::move(entry));
}

std::size_t IdentifyCache::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::string sha256_hex(const core_types::Digest& digest) { return core_types::digest_hex(digest); }

std::string file_version_text(const FileVersion& v) { return fmt::format("{}.{}.{}.{}", v[0], v[1], v[2], v[3]); }

std::expected<std::pair<core_types::Digest, std::uint64_t>, IoError> sha256_file(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::unexpected(IoError::from_errno(errno));
    platform::Sha256 hasher;
    std::vector<unsigned char> block(kHashBlock, 0);
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd.get(), block.data(), block.size());
        if (n < 0) return std::unexpected(IoError::from_errno(errno));
        if (n == 0) break;
        hasher.update(std::span<const std::uint8_t>(block.data(), static_cast<std::size_t>(n)));
        total += static_cast<std::uint64_t>(n);
    }
    return std::pair{core_types::Digest(hasher.finish()), total};
}

std::expected<ExeIdentity, GameError> identify_executable(IdentifyCache& cache, const fs::path& exe) {
    struct stat st {};
    if (::stat(exe.c_str(), &st) != 0) return std::unexpected(GameError::io(exe, IoError::from_errno(errno)));
    std::error_code ec;
    const auto modified_time = fs::last_write_time(exe, ec);
    std::optional<fs::file_time_type> modified;
    if (!ec) modified = modified_time;
    const auto size = static_cast<std::uint64_t>(st.st_size);

    const std::string key = cache_key(exe);
    if (auto hit = cache.find(key); hit && hit->size == size && hit->modified && modified &&
                                    *hit->modified == *modified && hit->device == st.st_dev &&
                                    hit->inode == st.st_ino) {
        return hit->identity;
    }

    ExeIdentity identity;
    identity.exe = exe;
    auto version = read_file_version(exe);
    if (!version) {
        platform::log_warn(kIdentifyLog, "could not read version resource",
                           {{"exe", exe.string()}, {"error", version.error().text()}});
    } else if (*version) {
        identity.version = file_version_text(**version);
    }

    auto hashed = sha256_file(exe);
    if (!hashed) return std::unexpected(GameError::io(exe, hashed.error()));
    identity.sha256 = hashed->first;
    identity.bytes_hashed = hashed->second;
    platform::log_info(kIdentifyLog, "identified game executable",
                       {{"exe", exe.string()},
                        {"version", identity.version.value_or("none")},
                        {"sha256", sha256_hex(identity.sha256)}});

    cache.insert(key, IdentifyCacheEntry{identity, size, modified, static_cast<std::uint64_t>(st.st_dev),
                                         static_cast<std::uint64_t>(st.st_ino)});
    return identity;
}

std::expected<ExeIdentity, GameError> identify_in_folder(IdentifyCache& cache, const fs::path& folder,
                                                         const Definition& gsd) {
    auto exe = check_install_folder(folder, gsd);
    if (!exe) return std::unexpected(std::move(exe.error()));
    return identify_executable(cache, *exe);
}

}  // namespace qv::game
