#include "qv/game/larp_files.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>

#include <fmt/format.h>

#include "detail/files.hpp"
#include "qv/platform/unicode.hpp"
#include "detail/local_helpers.hpp"

namespace qv::game {

using detail::invalid;

namespace fs = std::filesystem;

namespace {

constexpr const char* kLinkRefused = "LARP configuration cannot use a junction or symlink.";

bool components_equal(const fs::path& a, const fs::path& b) {
    auto ia = a.begin();
    auto ib = b.begin();
    for (;; ++ia, ++ib) {
        while (ia != a.end() && ia->empty()) ++ia;  // a trailing separator
        while (ib != b.end() && ib->empty()) ++ib;
        if (ia == a.end() || ib == b.end()) return ia == a.end() && ib == b.end();
        if (*ia != *ib) return false;
    }
}

using detail::begins_with;

// The section of a content in square brackets, or none.
std::optional<std::string_view> section_of(std::string_view content) {
    if (content.size() >= 2 && content.front() == '[' && content.back() == ']') return content.substr(1, content.size() - 2);
    return std::nullopt;
}

std::string_view content_of(std::string_view line) {
    const auto comment = line.find_first_of(";#");
    if (comment != std::string_view::npos) line = line.substr(0, comment);
    return platform::trim(line);
}

}  // namespace

std::string_view larp_file_name(LarpConfigFile file) {
    switch (file) {
        case LarpConfigFile::Options: return "options.ini";
        case LarpConfigFile::Settings: return "7952987A/settings.ini";
        case LarpConfigFile::Controls: return "controls.ini";
    }
    return "options.ini";
}

std::string_view skip_byte_order_marks(std::string_view text) {
    while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text;
}

std::vector<std::string_view> split_larp_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

bool contains_crlf(std::string_view text) { return text.find("\r\n") != std::string_view::npos; }

std::expected<fs::path, IoError> resolve_larp_path(const fs::path& base, std::string_view relative, bool create_parent) {
    for (fs::path folder = base;; folder = folder.parent_path()) {
        std::error_code ec;
        const auto folder_status = fs::status(folder, ec);
        if (!ec && folder_status.type() != fs::file_type::not_found) {
            const fs::path canonical = fs::canonical(folder, ec);
            if (ec) return std::unexpected(IoError{ec, {}});
            if (!components_equal(canonical, folder)) return invalid(kLinkRefused);
            break;
        }
        if (!folder.has_relative_path() || folder.parent_path() == folder) break;
    }
    fs::path result = base;
    // A leading separator is a root; repeated and trailing separators separate nothing.
    if (relative.starts_with('/') || relative.starts_with('\\')) return invalid("Invalid LARP path");
    std::string_view rest = relative;
    while (!rest.empty()) {
        const auto sep = rest.find_first_of("/\\");
        const std::string_view piece = rest.substr(0, sep);
        if (piece.empty()) {
            rest.remove_prefix(1);
            continue;
        }
        if (piece == "." || piece == ".." || piece.find(':') != std::string_view::npos) {
            return invalid("Invalid LARP path");
        }
        result /= std::string(piece);
        std::error_code ec;
        const auto status = fs::symlink_status(result, ec);
        if (ec && status.type() != fs::file_type::not_found) return std::unexpected(IoError{ec, {}});
        if (status.type() != fs::file_type::not_found) {
            if (fs::is_symlink(status)) return invalid(kLinkRefused);
            const fs::path canonical = fs::canonical(result, ec);
            if (ec) return std::unexpected(IoError{ec, {}});
            if (!begins_with(canonical, base)) return invalid("LARP configuration escaped its distribution.");
        }
        if (sep == std::string_view::npos) break;
        rest.remove_prefix(sep + 1);
    }
    if (create_parent) {
        if (!result.has_parent_path()) return invalid("Missing parent");
        std::error_code ec;
        fs::create_directories(result.parent_path(), ec);
        if (ec) return std::unexpected(IoError{ec, {}});
    }
    return result;
}

std::expected<std::optional<std::string>, IoError> read_larp_file(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) return std::optional<std::string>();
    if (ec) return std::unexpected(IoError{ec, {}});
    const auto size = fs::is_regular_file(status) ? fs::file_size(path, ec) : 0;
    if (!fs::is_regular_file(status) || ec || size > kLarpFileLimit) {
        return invalid("LARP configuration must be a regular file under 256 KiB.");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(IoError::from_errno(errno ? errno : EIO));
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) return std::unexpected(IoError::from_errno(EIO));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (!platform::is_valid_utf8(bytes)) return invalid("LARP configuration is not UTF-8.");
    return std::optional<std::string>(std::move(bytes));
}

std::expected<LarpValues, IoError> parse_larp_ini(std::string_view text) {
    LarpValues values;
    std::string section;
    for (std::string_view line : split_larp_lines(skip_byte_order_marks(text))) {
        const std::string_view content = content_of(line);
        if (auto s = section_of(content)) {
            section = std::string(*s);
            continue;
        }
        const auto eq = content.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string name = larp_setting_name(section, platform::trim(content.substr(0, eq)));
        if (values.contains(name)) return invalid(fmt::format("Duplicate configuration key: {}", name));
        values.emplace(name, std::string(platform::trim(content.substr(eq + 1))));
    }
    return values;
}

std::string write_larp_ini(std::string_view old_text, const LarpValues& values, const std::vector<Field>& fields) {
    const std::string_view ending = contains_crlf(old_text) ? "\r\n" : "\n";
    const bool bom = old_text.starts_with("\xEF\xBB\xBF");
    LarpValues pending = values;
    std::vector<std::string> lines;
    std::string section;
    for (std::string_view line : split_larp_lines(skip_byte_order_marks(old_text))) {
        if (auto s = section_of(content_of(line))) section = std::string(*s);
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) {
            lines.emplace_back(line);
            continue;
        }
        const std::string name = larp_setting_name(section, platform::trim(line.substr(0, eq)));
        auto it = pending.find(name);
        if (it == pending.end()) {
            lines.emplace_back(line);
            continue;
        }
        std::string rewritten = std::string(line.substr(0, eq)) + "= " + it->second;
        const std::string_view after = line.substr(eq + 1);
        if (const auto comment = after.find_first_of(";#"); comment != std::string_view::npos) {
            rewritten += " ";
            rewritten += after.substr(comment);
        }
        lines.push_back(std::move(rewritten));
        pending.erase(it);
    }
    for (const auto& field : fields) {
        auto it = pending.find(larp_setting_name(field));
        if (it == pending.end()) continue;
        std::string line = field.key + " = " + it->second;
        pending.erase(it);
        if (field.section.empty()) {
            lines.insert(lines.begin(), std::move(line));
            continue;
        }
        const std::string header = "[" + field.section + "]";
        auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return content_of(l) == header; });
        if (at == lines.end()) {
            lines.push_back(header);
            lines.push_back(std::move(line));
        } else {
            lines.insert(at + 1, std::move(line));
        }
    }
    std::string out = bom ? "\xEF\xBB\xBF" : "";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += ending;
        out += lines[i];
    }
    out += ending;
    return out;
}

LarpValues larp_defaults(const std::vector<Field>& fields) {
    LarpValues out;
    for (const auto& f : fields) out.insert_or_assign(larp_setting_name(f), f.value);
    return out;
}

LarpValues merge_larp_values(LarpValues defaults, const LarpValues& values) {
    for (const auto& [name, value] : values) defaults.insert_or_assign(name, value);
    return defaults;
}

}  // namespace qv::game
