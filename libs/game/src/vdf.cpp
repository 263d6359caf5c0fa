#include "qv/game/vdf.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "detail/text.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::game {

VdfValue VdfValue::make_text(std::string text) {
    VdfValue v;
    v.is_object_ = false;
    v.text_ = std::move(text);
    return v;
}

VdfValue VdfValue::make_object(std::vector<VdfEntry> entries) {
    VdfValue v;
    v.entries_ = std::move(entries);
    return v;
}

const VdfValue* VdfValue::find(std::string_view key) const {
    if (!is_object_) return nullptr;
    for (const auto& e : entries_) {
        if (detail::ascii_iequals(e.key, key)) return &e.value;
    }
    return nullptr;
}

std::string VdfError::text() const { return fmt::format("invalid VDF at byte {}: {}", offset, message); }

namespace {

constexpr std::size_t kMaxOpenObjects = 65;  // the root and 64 nested objects

bool is_vdf_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

struct OpenObject {
    std::string key;
    std::vector<VdfEntry> entries;
};

class Parser {
public:
    explicit Parser(std::string_view in) : in_(in) {}

    std::expected<VdfValue, VdfError> run() {
        stack_.push_back(OpenObject{});
        for (;;) {
            skip_filler();
            if (pos_ >= in_.size()) {
                if (pending_) return fail("key without value", in_.size());
                if (stack_.size() > 1) return fail("unclosed '{'", in_.size());
                return VdfValue::make_object(std::move(stack_.front().entries));
            }
            const char c = in_[pos_];
            if (c == '"') {
                auto token = quoted();
                if (!token) return std::unexpected(token.error());
                take_token(*token);
            } else if (c == '{') {
                ++pos_;
                if (!pending_) return fail("object without key", pos_);
                if (stack_.size() >= kMaxOpenObjects) return fail("nesting too deep", pos_);
                stack_.push_back(OpenObject{std::move(*pending_), {}});
                pending_.reset();
            } else if (c == '}') {
                ++pos_;
                if (pending_) return fail("key without value", pos_);
                if (stack_.size() == 1) return fail("unbalanced '}'", pos_);
                OpenObject done = std::move(stack_.back());
                stack_.pop_back();
                stack_.back().entries.push_back(
                    VdfEntry{std::move(done.key), VdfValue::make_object(std::move(done.entries))});
            } else {
                take_token(unquoted());
            }
        }
    }

private:
    std::unexpected<VdfError> fail(const char* message, std::size_t offset) {
        return std::unexpected(VdfError{message, offset});
    }

    void skip_filler() {
        while (pos_ < in_.size()) {
            const auto c = static_cast<unsigned char>(in_[pos_]);
            if (is_vdf_space(c)) {
                ++pos_;
            } else if (c == '/' && pos_ + 1 < in_.size() && in_[pos_ + 1] == '/') {
                const auto nl = in_.find('\n', pos_);
                pos_ = nl == std::string_view::npos ? in_.size() : nl;
            } else if (c == '[') {
                const auto close = in_.find(']', pos_);
                pos_ = close == std::string_view::npos ? in_.size() : close + 1;
            } else {
                return;
            }
        }
    }

    std::expected<std::string, VdfError> quoted() {
        std::string out;
        ++pos_;  // opening quote
        while (pos_ < in_.size()) {
            const char c = in_[pos_++];
            if (c == '"') return out;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (pos_ >= in_.size()) return fail("unterminated escape", in_.size());
            const char e = in_[pos_++];
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case 'n': out.push_back('\n'); break;
                case 't': out.push_back('\t'); break;
                default:
                    out.push_back('\\');
                    out.push_back(e);
            }
        }
        return fail("unterminated string", in_.size());
    }

    std::string unquoted() {
        const std::size_t start = pos_;
        while (pos_ < in_.size()) {
            const auto c = static_cast<unsigned char>(in_[pos_]);
            if (is_vdf_space(c) || c == '"' || c == '{' || c == '}') break;
            ++pos_;
        }
        return std::string(in_.substr(start, pos_ - start));
    }

    void take_token(const std::string& bytes) {
        std::string text = platform::utf8_lossy(bytes);
        if (!pending_) {
            pending_ = std::move(text);
            return;
        }
        stack_.back().entries.push_back(VdfEntry{std::move(*pending_), VdfValue::make_text(std::move(text))});
        pending_.reset();
    }

    std::string_view in_;
    std::size_t pos_ = 0;
    std::vector<OpenObject> stack_;
    std::optional<std::string> pending_;
};

}  // namespace

std::expected<VdfValue, VdfError> parse_vdf(std::string_view bytes) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return Parser(bytes).run();
}

}  // namespace qv::game
