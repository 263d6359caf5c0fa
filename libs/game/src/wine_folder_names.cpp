#include "qv/game/wine_folder_names.hpp"

#include <system_error>

#include "qv/platform/system/known_folders.hpp"
#include "detail/files.hpp"

namespace qv::game {

namespace fs = std::filesystem;

std::optional<std::string> wine_folder_text(const fs::path& folder, const fs::path& runs_from) {
    if (!folder.is_absolute() || folder.native().find('\\') != std::string::npos) return std::nullopt;
    std::string text;
    auto with_backslashes = [&text](const fs::path& relative) {
        for (const auto& part : relative) {
            if (part.empty() || part == "/") continue;
            text += '\\';
            text += part.native();
        }
    };
    if (auto prefix = platform::find_wine_prefix(runs_from)) {
        std::error_code ec;
        const fs::path drive_c = fs::canonical(*prefix / "drive_c", ec);
        if (!ec) {
            if (auto inside = detail::strip_folder(folder, drive_c)) {
                text = "C:";
                with_backslashes(*inside);
                if (text.size() == 2) text += '\\';
                return text;
            }
        }
    }
    text = "Z:";
    with_backslashes(folder.relative_path());
    if (text.size() == 2) text += '\\';
    return text;
}

}  // namespace qv::game
