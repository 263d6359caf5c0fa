#include "qv/game/larp_launch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>

#include "qv/game/larp_layout.hpp"
#include "qv/game/process_launcher.hpp"
#include "qv/game/wine_folder_names.hpp"
#include "qv/platform/unicode.hpp"
#include "detail/files.hpp"
#include "detail/local_helpers.hpp"

namespace qv::game {

using detail::invalid;

namespace fs = std::filesystem;

namespace {

// Creates `folder` (and missing folders above it) without passing through links.
std::expected<void, IoError> ensure_folder(const fs::path& folder) {
    auto probe = resolve_larp_path(folder, ".qv6-path-check", true);
    if (!probe) return std::unexpected(probe.error());
    return {};
}

// How the launcher names one of its folders: a Windows program under Wine as Wine names it (as
// "game-dir.txt" names the game folder), any other by its path.
std::expected<std::string, IoError> launcher_folder_text(const fs::path& folder, const fs::path& root, bool under_wine) {
    if (!under_wine) return platform::utf8_lossy(folder.native());
    std::error_code ec;
    const fs::path real = fs::canonical(folder, ec);
    if (ec) return std::unexpected(IoError{ec, {}});
    auto text = wine_folder_text(real, root);
    if (!text) return invalid("Invalid LARP folder");
    return *text;
}

const Field* options_field(const std::vector<Field>& schema, std::string_view key) {
    for (const auto& f : schema) {
        if (f.file == LarpConfigFile::Options && f.key == key) return &f;
    }
    return nullptr;
}

}  // namespace

std::expected<fs::path, IoError> resolve_larp_folder(const fs::path& program, std::string_view folder,
                                                     const std::optional<fs::path>& local_app_data) {
    auto layout = larp_runtime_layout(program, local_app_data);
    if (!layout) return std::unexpected(layout.error());
    fs::path base;
    if (folder == "root") return layout->root;
    if (folder == "data") {
        base = layout->data_dir;
    } else if (folder == "cache") {
        base = layout->cache_dir;
    } else if (folder == "logs") {
        base = layout->root / "logs";
    } else {
        return invalid("Unknown LARP folder");
    }
    auto probe = resolve_larp_path(base, ".qv6-path-check", true);
    if (!probe) return std::unexpected(probe.error());
    if (!probe->has_parent_path()) return invalid("Missing LARP folder");
    return probe->parent_path();
}

std::expected<LarpConfigView, IoError> sync_larp_game_directory(const fs::path& program, const fs::path& game_folder,
                                                               std::string_view expected_revision,
                                                               const std::optional<fs::path>& local_app_data) {
    std::expected<LarpConfigView, IoError> out = std::unexpected(IoError{});
    auto locked = larp_config_lock([&]() -> std::expected<void, IoError> {
        auto layout = larp_runtime_layout(program, local_app_data);
        if (!layout) return std::unexpected(layout.error());
        std::error_code ec;
        const fs::path game = fs::canonical(game_folder, ec);
        if (ec) return std::unexpected(IoError{ec, {}});
        if (!detail::is_regular_file(game / kLarpGameProgram)) return invalid("The selected game executable is missing.");
        if (!platform::is_valid_utf8(game.native())) return invalid("The game path is not UTF-8");
        // A launcher that runs under Wine reads the folder as its prefix names it (a name with a
        // backslash has no such form); any other launcher reads the folder's path.
        std::string text = game.native();
        if (is_windows_program(program)) {
            auto named = wine_folder_text(game, layout->root);
            if (!named) return invalid("Invalid game directory");
            text = std::move(*named);
        }
        if (text.find_first_of("\r\n") != std::string::npos) return invalid("Invalid game directory");
        auto path = resolve_larp_path(layout->root, kLarpGameDirFile, false);
        if (!path) return std::unexpected(path.error());
        auto bytes = read_larp_file(*path);
        if (!bytes) return std::unexpected(bytes.error());
        if (larp_file_revision(*path, *bytes) != expected_revision) {
            return std::unexpected(IoError{std::make_error_code(std::errc::file_exists),
                                           "game-dir.txt changed. Reload before synchronizing."});
        }
        if (auto replaced = replace_larp_file(layout->root, kLarpGameDirFile, *path, *bytes, text + "\n"); !replaced) {
            return replaced;
        }
        out = read_larp_config_view(*layout);
        return {};
    });
    if (!locked) return std::unexpected(locked.error());
    return out;
}

std::expected<void, IoError> check_larp_run_root(const fs::path& chosen, const Environment& env) {
    auto profile = env.find("QUORVEL_LARP_PROFILE");
    if (profile == env.end() || profile->second != "1") return {};
    // A missing root, or one that does not resolve, is refused by the run's preparation itself.
    auto root_value = env.find("QUORVEL_LARP_ROOT");
    if (root_value == env.end()) return {};
    std::error_code ec;
    const fs::path root = fs::canonical(root_value->second, ec);
    if (ec) return {};
    // The root comes from a package: before anything is created or replaced there, it must be the
    // distribution of the launcher the user chose. That launcher is the one to compare with even
    // when a launch bootstrap is started in its stead.
    auto own = locate_larp_runtime(chosen);
    if (!own || *own != root) {
        return invalid("The LARP distribution root of the launch method is not the one of the selected LARP program.");
    }
    return {};
}

std::expected<std::optional<fs::path>, IoError> prepare_larp_run(const fs::path& program, std::vector<std::string>& args,
                                                                 Environment& env,
                                                                 const std::optional<fs::path>& local_app_data) {
    auto profile = env.find("QUORVEL_LARP_PROFILE");
    if (profile == env.end() || profile->second != "1") return std::optional<fs::path>();
    std::optional<fs::path> answer;
    auto locked = larp_config_lock([&]() -> std::expected<void, IoError> {
        auto root_value = env.find("QUORVEL_LARP_ROOT");
        if (root_value == env.end()) return invalid("LARP distribution root is missing");
        std::error_code ec;
        const fs::path root = fs::canonical(root_value->second, ec);
        if (ec) return std::unexpected(IoError{ec, {}});
        auto layout = larp_layout_from_root(root, local_app_data);
        if (!layout) return std::unexpected(layout.error());
        LarpValues options;
        if (!layout->larp_nerr) {
            auto path = resolve_larp_path(root, larp_file_name(LarpConfigFile::Options), false);
            if (!path) return std::unexpected(path.error());
            auto bytes = read_larp_file(*path);
            if (!bytes) return std::unexpected(bytes.error());
            auto parsed = parse_larp_ini(bytes->value_or(std::string()));
            if (!parsed) return std::unexpected(parsed.error());
            options = std::move(*parsed);
        }
        const auto schema = load_larp_schema();
        for (const char* key : {"frame_rate", "stream_budget"}) {
            auto it = options.find(key);
            if (it == options.end()) continue;
            const Field* field = options_field(schema, key);
            if (field == nullptr) continue;
            if (auto ok = check_larp_value(*field, it->second); !ok) return std::unexpected(ok.error());
        }
        if (!layout->larp_nerr && !env.contains("LARP_FRAME_RATE")) {
            auto it = options.find("frame_rate");
            env["LARP_FRAME_RATE"] = it != options.end() ? it->second : "60";
        }
        if (auto budget = options.find("stream_budget"); budget != options.end() && budget->second != "default") {
            auto run = std::find(args.begin(), args.end(), "run");
            if (run == args.end()) return invalid("The LARP launch profile requires its run command.");
            auto separator = std::find(run + 1, args.end(), "--");
            args.insert(separator, {"--stream-budget", budget->second});
        }
        for (const fs::path& folder : {layout->cache_dir, layout->data_dir, layout->root / "logs"}) {
            if (auto made = ensure_folder(folder); !made) return made;
        }
        const bool under_wine = is_windows_program(program);
        auto cache_text = launcher_folder_text(layout->cache_dir, root, under_wine);
        if (!cache_text) return std::unexpected(cache_text.error());
        auto data_text = launcher_folder_text(layout->data_dir, root, under_wine);
        if (!data_text) return std::unexpected(data_text.error());
        env["LARP_CACHE_DIR"] = std::move(*cache_text);
        env["LARP_DATA_DIR"] = std::move(*data_text);
        answer = root;
        return {};
    });
    if (!locked) return std::unexpected(locked.error());
    return answer;
}

std::expected<UniqueFd, IoError> create_larp_log_file(const fs::path& root, std::string_view name) {
    auto target = resolve_larp_path(root, "logs/" + std::string(name), true);
    if (!target) return std::unexpected(target.error());
    if (!target->has_parent_path()) return invalid("Missing LARP logs folder");
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::mt19937 rng(device());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(kChars) - 2);
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string temp_name = ".tmp";
        for (int i = 0; i < 6; ++i) temp_name.push_back(kChars[pick(rng)]);
        const fs::path temp = target->parent_path() / temp_name;
        UniqueFd fd(::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (!fd) {
            if (errno == EEXIST) continue;
            return std::unexpected(IoError::from_errno(errno));
        }
        if (::rename(temp.c_str(), target->c_str()) != 0) {
            const int err = errno;
            ::unlink(temp.c_str());
            return std::unexpected(IoError::from_errno(err));
        }
        return fd;
    }
    return std::unexpected(IoError::from_errno(EEXIST));
}

}  // namespace qv::game
