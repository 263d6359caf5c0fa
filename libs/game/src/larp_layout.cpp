#include "qv/game/larp_layout.hpp"

#include <vector>

#include "detail/files.hpp"
#include "detail/text.hpp"
#include "qv/game/larp_files.hpp"
#include "qv/game/linux_env.hpp"
#include "qv/platform/system/known_folders.hpp"
#include "detail/local_helpers.hpp"

namespace qv::game {

using detail::invalid;

namespace fs = std::filesystem;

namespace {

using detail::begins_with;

bool named(const fs::path& p, std::string_view name) { return detail::ascii_iequals(p.filename().native(), name); }

constexpr std::string_view kMarkers[] = {"larp-nerr.exe", "options.ini",  "game-dir.txt",          "BUILD.txt",
                                         "series-x.cmd",  "bindings.ini", "controls.example.ini"};

}  // namespace

std::expected<fs::path, IoError> locate_larp_runtime(const fs::path& picked) {
    std::error_code ec;
    fs::path program = fs::canonical(picked, ec);
    if (ec) return std::unexpected(IoError{ec, {}});
    if (named(program, "larp-nerr.exe")) {
        if (!program.has_parent_path()) return invalid("Missing LARP folder");
        const fs::path folder = program.parent_path();
        std::vector<fs::path> found;
        for (const char* rel : {"larp.exe", "bin/larp.exe", "bin/x64/larp.exe"}) {
            if (detail::is_regular_file(folder / rel)) found.push_back(folder / rel);
        }
        if (found.empty()) return invalid("No larp.exe found. Extract the complete LARP package first.");
        if (found.size() > 1) return invalid("Several LARP runtimes found. Select the larp.exe to use.");
        program = fs::canonical(found.front(), ec);
        if (ec) return std::unexpected(IoError{ec, {}});
        if (!begins_with(program, folder)) return invalid("The LARP runtime escaped its selected package.");
    }
    if (!detail::is_regular_file(program) || !named(program, "larp.exe")) {
        return invalid("Select larp.exe or larp-nerr.exe from the complete LARP package.");
    }
    if (!program.has_parent_path()) return invalid("Missing LARP bin folder");
    const fs::path bin = program.parent_path();
    fs::path folder = bin;
    for (int level = 0; level < 3; ++level) {
        for (std::string_view marker : kMarkers) {
            if (detail::is_regular_file(folder / marker)) return folder;
        }
        if (!folder.has_relative_path() || folder.parent_path() == folder) break;
        folder = folder.parent_path();
    }
    if (named(bin, "bin") && bin.has_relative_path()) return bin.parent_path();
    const fs::path parent = bin.parent_path();
    if (parent != bin && named(parent, "bin") && parent.has_relative_path()) return parent.parent_path();
    return bin;
}

std::expected<fs::path, IoError> resolve_nerr_folder(const fs::path& root, const std::optional<fs::path>& local_app_data,
                                                     std::string_view key, std::string_view default_name) {
    const fs::path fallback = root / default_name;
    if (!local_app_data || !local_app_data->is_absolute()) return fallback;
    const fs::path own = *local_app_data / "larp-nerr";
    auto bytes = read_larp_file(own / "launcher.ini");
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return fallback;
    std::optional<std::string> value;
    for (std::string_view line : split_larp_lines(skip_byte_order_marks(**bytes))) {
        const auto eq = line.find('=');
        if (eq == std::string_view::npos || line.substr(0, eq) != key) continue;
        std::string v;
        const std::string_view raw = line.substr(eq + 1);
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 1 < raw.size()) {
                v.push_back(raw[i + 1] == 'n' ? '\n' : raw[i + 1]);
                ++i;
            } else {
                v.push_back(raw[i]);
            }
        }
        value = std::move(v);
        break;
    }
    if (!value) return fallback;
    // Used as written: a path of this system, or a Windows path of the prefix the preferences lie
    // in, as the launcher writes them under Wine. The settings files below it still pass the path
    // rules wherever they are read.
    const auto prefix = platform::find_wine_prefix(*local_app_data);
    const std::optional<fs::path> folder = prefix ? wine_host_path(*prefix, *value) : fs::path(*value);
    if (!folder || !folder->is_absolute() || !detail::is_directory(*folder)) return fallback;
    return *folder;
}

std::expected<LarpRuntimeLayout, IoError> larp_layout_from_root(const fs::path& root,
                                                                const std::optional<fs::path>& local_app_data) {
    LarpRuntimeLayout layout;
    layout.root = root;
    layout.larp_nerr = detail::is_regular_file(root / "larp-nerr.exe");
    if (!layout.larp_nerr) {
        layout.data_dir = root / "data";
        layout.cache_dir = root / "cache";
        return layout;
    }
    auto data = resolve_nerr_folder(root, local_app_data, "data_dir", "data");
    if (!data) return std::unexpected(data.error());
    auto cache = resolve_nerr_folder(root, local_app_data, "cache_dir", "cache");
    if (!cache) return std::unexpected(cache.error());
    layout.data_dir = std::move(*data);
    layout.cache_dir = std::move(*cache);
    return layout;
}

std::expected<LarpRuntimeLayout, IoError> larp_runtime_layout(const fs::path& program,
                                                              const std::optional<fs::path>& local_app_data) {
    auto root = locate_larp_runtime(program);
    if (!root) return std::unexpected(root.error());
    return larp_layout_from_root(*root, local_app_data);
}

}  // namespace qv::game
