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

fs::path default_mod_data_dir(const fs::path& install_folder) {
    // Linux paths carry no drive or share prefix: the folder sits beside the install.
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
    }
    if (bytes.empty()) return std::nullopt;
    return platform::utf8_lossy(bytes);
}

}  // namespace qv::game
