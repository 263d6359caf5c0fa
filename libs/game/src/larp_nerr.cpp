#include "qv/game/larp_nerr.hpp"

#include <optional>

#include "detail/text.hpp"
#include "qv/game/system_env.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::game {

namespace {

// The lower-cased key of a key line, or none for other lines.
std::optional<std::string> line_key(std::string_view line) {
    const std::string_view rest = platform::trim_start(line);
    if (rest.starts_with('#') || rest.starts_with(';') || rest.starts_with('[')) return std::nullopt;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return detail::ascii_lower(platform::trim(line.substr(0, eq)));
}

}  // namespace

std::map<std::string, std::string> read_nerr_settings(std::string_view text) {
    std::map<std::string, std::string> out;
    // A byte-order mark stays part of the first line, as the launcher itself reads the file.
    IniLines lines(text);
    while (auto pair = next_ini_pair(lines)) {
        std::string_view value = pair->second;
        if (value.ends_with('\r')) value.remove_suffix(1);
        out.insert_or_assign(std::move(pair->first), std::string(platform::trim(value)));
    }
    return out;
}

std::map<std::string, std::string> nerr_updates(const std::vector<Field>& fields, const LarpValues& values) {
    std::map<std::string, std::string> out;
    for (const auto& f : fields) {
        if (auto it = values.find(larp_setting_name(f)); it != values.end()) out.insert_or_assign(f.key, it->second);
    }
    return out;
}

std::string write_nerr_settings(std::string_view old_text, const LarpValues& values, const std::vector<Field>& fields) {
    const std::string_view ending = contains_crlf(old_text) ? "\r\n" : "\n";
    auto updates = nerr_updates(fields, values);
    const auto lines = split_larp_lines(skip_byte_order_marks(old_text));
    std::map<std::string, std::size_t> last;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (auto key = line_key(lines[i])) last.insert_or_assign(*key, i);
    }
    std::vector<std::string> out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto key = line_key(lines[i]);
        auto it = key ? updates.find(*key) : updates.end();
        if (it == updates.end()) {
            out.emplace_back(lines[i]);
        } else if (last.at(*key) == i) {
            out.push_back(*key + " = " + it->second);
            updates.erase(it);
        }
    }
    for (const auto& [key, value] : updates) out.push_back(key + " = " + value);
    std::string text;
    for (const auto& line : out) {
        text += line;
        text += ending;
    }
    return out.empty() ? std::string(ending) : text;
}

}  // namespace qv::game
