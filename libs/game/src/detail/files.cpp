#include "detail/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "qv/platform/system/folder_owners.hpp"
#include "qv/platform/system/group_sharing.hpp"

namespace qv::game::detail {

namespace fs = std::filesystem;

namespace {

// Whether no user but this one (or root) can change the open file `fd`: it is theirs and nobody
// else may write it, nor the folders it lies in (its links resolved).
bool kept_by_user(int fd, const struct stat& st) {
    if (!platform::is_own_plain_file(st) || (st.st_mode & S_IWOTH) != 0) return false;
    if ((st.st_mode & S_IWGRP) != 0 &&
        platform::group_writers(st.st_gid, platform::this_user(), platform::read_user_database(st.st_gid)).others) {
        return false;
    }
    std::error_code ec;
    const fs::path real = fs::read_symlink(fs::path("/proc/self/fd") / std::to_string(fd), ec);
    if (ec || !real.is_absolute()) return false;
    return platform::check_folder_chain(real.parent_path(), "/").has_value();
}

}  // namespace

std::optional<std::string> read_whole_file(const fs::path& path) {
    // Opened without waiting and judged by what was opened: a pipe or device put under the name
    // would hold the reader for good.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // The player's own file is read whole, whatever its size. One that another user could write or
    // replace (a library on a disk the computer's users share) is read to the bound and no further:
    // a sparse file of any size costs them nothing, and would hold its size in this program.
    const bool bounded = !kept_by_user(fd, st);
    if (bounded && static_cast<std::uint64_t>(st.st_size) > kMaxSharedStoreFileBytes) return std::nullopt;
    std::string bytes;
    char block[64 * 1024];
    for (;;) {
        std::size_t want = sizeof block;
        if (bounded) want = std::min(want, kMaxSharedStoreFileBytes + 1 - bytes.size());
        const ssize_t n = ::read(fd, block, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        bytes.append(block, static_cast<std::size_t>(n));
        // Also a file that grows while it is read stops one byte past the bound.
        if (bounded && bytes.size() > kMaxSharedStoreFileBytes) return std::nullopt;
    }
    return bytes;
}

bool is_directory(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool is_regular_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool is_real_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(path, ec));
}

std::optional<std::filesystem::path> strip_folder(const std::filesystem::path& path,
                                                  const std::filesystem::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f) {
        if (f->empty()) continue;
        if (p == path.end() || *p != *f) return std::nullopt;
        ++p;
    }
    std::filesystem::path rest;
    for (; p != path.end(); ++p) {
        if (!p->empty()) rest /= *p;
    }
    return rest;
}

}  // namespace qv::game::detail
