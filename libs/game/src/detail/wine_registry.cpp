#include "detail/wine_registry.hpp"

#include <fstream>
#include <sstream>

#include "detail/text.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::game::detail {

namespace {

constexpr std::uintmax_t kMaxRegistryFileBytes = 256u << 20;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// UTF-16 code units written as escapes, combined into code points.
class Utf16Sink {
public:
    explicit Utf16Sink(std::string& out) : out_(out) {}
    void unit(char16_t u) {
        if (has_high_) {
            const char16_t hi = high_;
            has_high_ = false;
            if (u >= 0xDC00 && u <= 0xDFFF) {
                platform::append_utf8(out_, 0x10000 + ((char32_t(hi) - 0xD800) << 10) + (char32_t(u) - 0xDC00));
                return;
            }
            platform::append_utf8(out_, 0xFFFD);
        }
        if (u >= 0xD800 && u <= 0xDBFF) {
            high_ = u;
            has_high_ = true;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            platform::append_utf8(out_, 0xFFFD);
        } else {
            platform::append_utf8(out_, u);
        }
    }
    void flush() {
        if (has_high_) platform::append_utf8(out_, 0xFFFD);
        has_high_ = false;
    }

private:
    std::string& out_;
    char16_t high_ = 0;
    bool has_high_ = false;
};

std::string unescape_key_line(std::string_view text) {
    // Key names use the same escapes as strings; the name ends at the first unescaped ']'.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            out.push_back(text[++i]);
        } else if (text[i] == ']') {
            break;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> decode_reg_string(std::string_view text, std::size_t& pos) {
    std::string out;
    Utf16Sink sink(out);
    while (pos < text.size()) {
        const char c = text[pos++];
        if (c == '"') {
            sink.flush();
            return platform::utf8_lossy(out);
        }
        if (c != '\\') {
            sink.flush();
            out.push_back(c);
            continue;
        }
        if (pos >= text.size()) return std::nullopt;
        const char e = text[pos++];
        switch (e) {
            case 'a': sink.unit(0x07); break;
            case 'b': sink.unit(0x08); break;
            case 'e': sink.unit(0x1B); break;
            case 'f': sink.unit(0x0C); break;
            case 'n': sink.unit(0x0A); break;
            case 'r': sink.unit(0x0D); break;
            case 't': sink.unit(0x09); break;
            case 'v': sink.unit(0x0B); break;
            case 'x': {
                unsigned value = 0;
                int digits = 0;
                while (digits < 4 && pos < text.size() && hex_digit(text[pos]) >= 0) {
                    value = value * 16 + static_cast<unsigned>(hex_digit(text[pos++]));
                    ++digits;
                }
                if (digits == 0) {
                    sink.unit(u'x');
                } else {
                    sink.unit(static_cast<char16_t>(value));
                }
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    unsigned value = static_cast<unsigned>(e - '0');
                    for (int digits = 1; digits < 3 && pos < text.size() && text[pos] >= '0' && text[pos] <= '7';
                         ++digits) {
                        value = value * 8 + static_cast<unsigned>(text[pos++] - '0');
                    }
                    sink.unit(static_cast<char16_t>(value));
                } else {
                    sink.flush();
                    out.push_back(e);
                }
        }
    }
    return std::nullopt;
}

std::optional<RegValue> find_wine_reg_value(std::string_view file_text, std::string_view key, std::string_view name) {
    const std::string wanted_key = platform::to_lower(key);
    const std::string wanted_name = name == "@" ? std::string() : platform::to_lower(name);
    bool in_key = false;
    std::size_t pos = 0;
    while (pos < file_text.size()) {
        auto nl = file_text.find('\n', pos);
        if (nl == std::string_view::npos) nl = file_text.size();
        std::string_view line = file_text.substr(pos, nl - pos);
        pos = nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        if (line.front() == '[') {
            if (in_key) return std::nullopt;  // the key's block ended without the value
            in_key = platform::to_lower(unescape_key_line(line.substr(1))) == wanted_key;
            continue;
        }
        if (!in_key) continue;
        std::size_t at = 0;
        std::string value_name;
        if (line.front() == '@') {
            at = 1;
        } else if (line.front() == '"') {
            at = 1;
            auto decoded = decode_reg_string(line, at);
            if (!decoded) continue;
            value_name = std::move(*decoded);
        } else {
            continue;
        }
        if (at >= line.size() || line[at] != '=') continue;
        if (platform::to_lower(value_name) != wanted_name) continue;
        std::string_view data = line.substr(at + 1);
        RegValue value;
        if (data.starts_with("str(2):\"")) {
            value.kind = RegValueKind::ExpandString;
            data.remove_prefix(7);
        } else if (!data.starts_with("\"")) {
            return std::nullopt;  // not a string value
        }
        std::size_t p = 1;
        auto text = decode_reg_string(data, p);
        if (!text) return std::nullopt;
        const auto nul = text->find('\0');
        if (nul != std::string::npos) text->resize(nul);
        value.text = std::move(*text);
        return value;
    }
    return std::nullopt;
}

std::optional<RegValue> read_wine_reg_value(const std::filesystem::path& file, std::string_view key,
                                            std::string_view name) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size > kMaxRegistryFileBytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return find_wine_reg_value(buffer.str(), key, name);
}

}  // namespace qv::game::detail
