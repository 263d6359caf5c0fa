#include "qv/game/larp_config.hpp"

#include <fcntl.h>
#include "qv/platform/crypto/sha256.hpp"
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>

#include <fmt/format.h>

#include "qv/game/larp_nerr.hpp"
#include "qv/game/unique_fd.hpp"
#include "qv/platform/crypto/hex.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/unicode.hpp"
#include "detail/local_helpers.hpp"

namespace qv::game {

using detail::invalid;
using detail::path_text;

namespace fs = std::filesystem;

namespace {

std::unexpected<IoError> changed(std::string text) {
    return std::unexpected(IoError{std::make_error_code(std::errc::file_exists), std::move(text)});
}

std::mutex& config_mutex() {
    static std::mutex m;
    return m;
}
bool& config_lock_broken() {
    static bool broken = false;
    return broken;
}

std::vector<Field> fields_of(bool larp_nerr, LarpConfigFile file) {
    std::vector<Field> out;
    for (auto& f : larp_fields_for_variant(larp_nerr)) {
        if (f.file == file) out.push_back(std::move(f));
    }
    return out;
}

const fs::path& base_of(const LarpRuntimeLayout& layout, LarpConfigFile file) {
    return file == LarpConfigFile::Settings ? layout.data_dir : layout.root;
}

bool nerr_dialect(const LarpRuntimeLayout& layout, LarpConfigFile file) {
    return layout.larp_nerr && file == LarpConfigFile::Settings;
}

std::expected<void, IoError> write_new_file(const fs::path& path, std::string_view bytes, bool keep_existing) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd) {
        if (keep_existing && errno == EEXIST) return {};
        return std::unexpected(IoError::from_errno(errno));
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoError::from_errno(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) return std::unexpected(IoError::from_errno(errno));
    if (::close(fd.release()) != 0) return std::unexpected(IoError::from_errno(errno));
    return {};
}

}  // namespace

std::expected<void, IoError> larp_config_lock(const std::function<std::expected<void, IoError>()>& body) {
    std::lock_guard lock(config_mutex());
    if (config_lock_broken()) return std::unexpected(IoError::other("LARP configuration lock failed"));
    try {
        return body();
    } catch (const std::exception& e) {
        config_lock_broken() = true;
        platform::log_error("qv_game::larp", "LARP configuration work failed unexpectedly", {{"error", e.what()}});
        return std::unexpected(IoError::other("LARP configuration lock failed"));
    }
}

std::string larp_file_revision(const fs::path& path, const std::optional<std::string>& bytes) {
    const std::string text = path_text(path);
    platform::Sha256 hasher;
    hasher.update(text);
    const std::uint8_t marks[2] = {0x00, static_cast<std::uint8_t>(bytes ? 0x01 : 0x00)};
    hasher.update(std::span<const std::uint8_t>(marks));
    if (bytes) hasher.update(*bytes);
    return platform::hex_encode(hasher.finish());
}

std::expected<LarpConfigView, IoError> read_larp_config_view(const LarpRuntimeLayout& layout) {
    LarpConfigView view;
    for (LarpConfigFile file : {LarpConfigFile::Options, LarpConfigFile::Settings, LarpConfigFile::Controls}) {
        auto fields = fields_of(layout.larp_nerr, file);
        if (fields.empty()) continue;
        auto path = resolve_larp_path(base_of(layout, file), larp_file_name(file), false);
        if (!path) return std::unexpected(path.error());
        auto bytes = read_larp_file(*path);
        if (!bytes) return std::unexpected(bytes.error());
        const std::string_view text = *bytes ? std::string_view(**bytes) : std::string_view();
        if (nerr_dialect(layout, file)) {
            const auto values = read_nerr_settings(text);
            for (auto& f : fields) {
                if (auto it = values.find(f.key); it != values.end()) f.value = it->second;
            }
        } else {
            auto values = parse_larp_ini(text);
            if (!values) return std::unexpected(values.error());
            for (auto& f : fields) {
                if (auto it = values->find(larp_setting_name(f)); it != values->end()) f.value = it->second;
            }
        }
        view.documents.push_back(
            LarpConfigDocument{file, path_text(*path), larp_file_revision(*path, *bytes), bytes->has_value(), std::move(fields)});
    }
    auto game_dir = resolve_larp_path(layout.root, kLarpGameDirFile, false);
    if (!game_dir) return std::unexpected(game_dir.error());
    auto bytes = read_larp_file(*game_dir);
    if (!bytes) return std::unexpected(bytes.error());
    if (*bytes) view.game_directory = std::string(platform::trim(skip_byte_order_marks(**bytes)));
    view.game_directory_revision = larp_file_revision(*game_dir, *bytes);
    view.root = path_text(layout.root);
    return view;
}

std::expected<void, IoError> replace_larp_file(const fs::path& base, std::string_view relative, const fs::path& target,
                                               const std::optional<std::string>& expected, std::string_view text) {
    if (text.size() > kLarpFileLimit) return invalid("The updated configuration exceeds 256 KiB.");
    if (expected) {
        auto backup = resolve_larp_path(base, std::string(relative) + std::string(kLarpBackupSuffix), false);
        if (!backup) return std::unexpected(backup.error());
        std::error_code ec;
        const auto status = fs::symlink_status(*backup, ec);
        if (status.type() != fs::file_type::not_found && !fs::is_regular_file(status)) {
            return invalid("The configuration backup path is not a regular file.");
        }
        if (auto written = write_new_file(*backup, *expected, true); !written) return written;
    }
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    const fs::path temp = target.parent_path() / fmt::format("{}.qv6-{}-{}.tmp", target.stem().string(), ::getpid(), nanos);
    auto result = [&]() -> std::expected<void, IoError> {
        if (auto written = write_new_file(temp, text, false); !written) return written;
        auto now = read_larp_file(target);
        if (!now) return std::unexpected(now.error());
        if (now->has_value() != expected.has_value() || (expected && **now != *expected)) {
            return changed("LARP settings changed while saving. Reload before saving.");
        }
        if (::rename(temp.c_str(), target.c_str()) != 0) return std::unexpected(IoError::from_errno(errno));
        return {};
    }();
    if (!result) {
        std::error_code ignored;
        fs::remove(temp, ignored);
    }
    return result;
}

std::expected<LarpConfigView, IoError> load_larp_options(const fs::path& program,
                                                         const std::optional<fs::path>& local_app_data) {
    std::expected<LarpConfigView, IoError> out = std::unexpected(IoError{});
    auto locked = larp_config_lock([&]() -> std::expected<void, IoError> {
        auto layout = larp_runtime_layout(program, local_app_data);
        if (!layout) return std::unexpected(layout.error());
        out = read_larp_config_view(*layout);
        return {};
    });
    if (!locked) return std::unexpected(locked.error());
    return out;
}

std::expected<LarpConfigView, IoError> save_larp_config(const fs::path& program,
                                                        const std::optional<fs::path>& local_app_data,
                                                        const Change& change) {
    std::expected<LarpConfigView, IoError> out = std::unexpected(IoError{});
    auto locked = larp_config_lock([&]() -> std::expected<void, IoError> {
        auto layout = larp_runtime_layout(program, local_app_data);
        if (!layout) return std::unexpected(layout.error());
        const fs::path& base = base_of(*layout, change.file);
        const std::string_view relative = larp_file_name(change.file);
        auto path = resolve_larp_path(base, relative, false);
        if (!path) return std::unexpected(path.error());
        auto bytes = read_larp_file(*path);
        if (!bytes) return std::unexpected(bytes.error());
        if (larp_file_revision(*path, *bytes) != change.revision) {
            return changed("LARP settings changed on disk. Reload before saving.");
        }
        const auto fields = fields_of(layout->larp_nerr, change.file);
        for (const auto& [name, value] : change.values) {
            auto field = std::find_if(fields.begin(), fields.end(),
                                      [&](const Field& f) { return larp_setting_name(f) == name; });
            if (field == fields.end()) return invalid(fmt::format("Unknown LARP setting: {}", name));
            if (auto ok = check_larp_value(*field, value); !ok) return std::unexpected(ok.error());
        }
        const std::string current = bytes->value_or(std::string());
        std::string text;
        if (nerr_dialect(*layout, change.file)) {
            text = write_nerr_settings(current, change.values, fields);
        } else {
            if (auto parsed = parse_larp_ini(current); !parsed) return std::unexpected(parsed.error());
            text = *bytes ? write_larp_ini(current, change.values, fields)
                          : write_larp_ini("", merge_larp_values(larp_defaults(fields), change.values), fields);
        }
        auto target = resolve_larp_path(base, relative, true);
        if (!target) return std::unexpected(target.error());
        if (auto replaced = replace_larp_file(base, relative, *target, *bytes, text); !replaced) return replaced;
        out = read_larp_config_view(*layout);
        return {};
    });
    if (!locked) return std::unexpected(locked.error());
    return out;
}

}  // namespace qv::game
