#include "qv/game/game_folders.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "qv/platform/unicode.hpp"

namespace qv::game {

namespace fs = std::filesystem;

std::optional<fs::path> resolve_documents_dir(const SystemEnv& env, const gsd::doc::RootDefs& roots) {
    constexpr std::string_view kPlaceholder = "{documents}";
    const auto root = roots.find("documents");
    if (root == roots.end()) return std::nullopt;
    const std::string_view tmpl = root->second.path;
    if (tmpl.size() <= 10 || !tmpl.starts_with(kPlaceholder)) return std::nullopt;
    auto documents = env.known_folder(KnownFolder::Documents);
    if (!documents) return std::nullopt;
    fs::path out = *documents;
    std::string_view rest = tmpl.substr(kPlaceholder.size());
    while (!rest.empty()) {
        const auto sep = rest.find_first_of("/\\");
        const auto segment = rest.substr(0, sep);
        if (segment == "." || segment == ".." || segment.find(':') != std::string_view::npos) return std::nullopt;
        if (!segment.empty()) out /= std::string(segment);
        if (sep == std::string_view::npos) break;
        rest.remove_prefix(sep + 1);
    }
    std::error_code ec;
    const auto status = fs::symlink_status(out, ec);
    if (ec || !fs::is_directory(status)) return std::nullopt;
    return out;
}

namespace {

// The length of a Windows path prefix: "X:", "\\server\share", "\\?\X:", "\\?\UNC\server\share".
std::size_t windows_prefix_length(std::string_view p) {
    auto is_sep = [](char c) { return c == '\\' || c == '/'; };
    auto drive_at = [&](std::size_t i) {
        return p.size() >= i + 2 && p[i + 1] == ':' &&
               ((p[i] >= 'A' && p[i] <= 'Z') || (p[i] >= 'a' && p[i] <= 'z'));
    };
    if (drive_at(0)) return 2;
    if (p.size() < 2 || !is_sep(p[0]) || !is_sep(p[1])) return 0;
    auto share_end = [&](std::size_t start) -> std::size_t {
        // server, separator, share
        std::size_t i = start;
        while (i < p.size() && !is_sep(p[i])) ++i;
        if (i == start || i >= p.size()) return 0;
        std::size_t j = i + 1;
        while (j < p.size() && !is_sep(p[j])) ++j;
        return j == i + 1 ? 0 : j;
    };
    if (p.size() >= 4 && (p[2] == '?' || p[2] == '.') && is_sep(p[3])) {  // verbatim or device form
        if (drive_at(4)) return 6;
        if (p.size() >= 8 && (p.substr(4, 3) == "UNC" || p.substr(4, 3) == "unc") && is_sep(p[7])) return share_end(8);
        return 0;
    }
    return share_end(2);
}

}  // namespace

fs::path default_mod_data_dir(const fs::path& install_folder) {
    const std::string& text = install_folder.native();
    if (const auto prefix = windows_prefix_length(text); prefix > 0) {
        return fs::path(text.substr(0, prefix) + "\\QuorvelData");
    }
    fs::path parent = install_folder;
    while (parent.has_relative_path() && parent.filename().empty()) parent = parent.parent_path();  // trailing "/"
    parent = parent.has_relative_path() ? parent.parent_path() : install_folder;
    return parent / "QuorvelData";
}

std::optional<std::string> read_log_tail(UniqueFd file, std::uint64_t from, std::uint64_t limit) {
    if (!file) return std::nullopt;
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t start = std::max(size > limit ? size - limit : 0, std::min(from, size));
    if (::lseek(file.get(), static_cast<off_t>(start), SEEK_SET) < 0) return std::nullopt;
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > limit + sizeof buffer) break;  // the file grows while we read: enough
    }
    if (bytes.empty()) return std::nullopt;
    return platform::utf8_lossy(bytes);
}

}  // namespace qv::game
