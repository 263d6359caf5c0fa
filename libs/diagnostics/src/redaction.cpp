#include "qv/diagnostics/redaction.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "qv/platform/unicode.hpp"

namespace qv::diagnostics {

namespace {

// A compiled pattern, shared read-only by every thread once built (JIT-compiled when possible).
class Pattern {
 public:
  Pattern(std::string_view text, std::uint32_t options) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                          options | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
    if (code_ != nullptr) pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
  }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;
  ~Pattern() { pcre2_code_free(code_); }

  // Every match replaced by `replacement`. A pass that finds nothing
  // hands its input back as it came, without copying it.
  std::string replace_all(std::string input, std::string_view replacement) const {
    if (code_ == nullptr || input.empty()) return input;
    const std::string_view text = input;
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code_, nullptr), &pcre2_match_data_free);
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    std::optional<std::string> out;
    std::size_t copied = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
      const int rc = pcre2_match(code_, subject, text.size(), start, 0, data.get(), nullptr);
      if (rc == PCRE2_ERROR_NOMATCH) break;
      if (rc < 0) {
        // The engine gave up (a resource limit): the rest of the text is not known to be clean.
        if (!out) out.emplace();
        out->append(text.substr(copied, start - copied));
        out->append(replacement.empty() ? std::string_view() : kRedactedMark);
        return std::move(*out);
      }
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
      const std::size_t from = ov[0];
      const std::size_t to = ov[1];
      if (!out) out.emplace().reserve(text.size());
      out->append(text.substr(copied, from - copied));
      out->append(replacement);
      copied = to;
      if (to > from) {
        start = to;
      } else {
        // An empty match: step over one character.
        if (to >= text.size()) break;
        std::size_t next = to + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
        out->append(text.substr(to, next - to));
        copied = next;
        start = next;
      }
    }
    if (!out) return input;
    out->append(text.substr(copied));
    return std::move(*out);
  }

 private:
  pcre2_code* code_ = nullptr;
};

// Terminal control sequences such as colour changes.
constexpr std::string_view kEscapePattern = R"(\x1b\[[0-?]*[ -/]*[@-~])";

// The personal-data pattern: user-profile paths, e-mail addresses, bearer tokens, JWT-shaped
// tokens, prefixed keys, IPv4 shapes.
constexpr std::string_view kPersonalPattern =
    R"((?:[a-z]:[\\/]+(?:users|documents and settings)[\\/]+[^\\/\r\n:*?<>|]+)"
    R"(|[\w.+-]+@[\w-]+(?:\.[\w-]+)+)"
    R"(|\bbearer\s+[\w.~+/=-]+)"
    R"(|\beyJ[\w-]{4,}\.[\w-]{4,}\.[\w-]{4,})"
    R"(|\b(?:qvp|sk|pk|hf|ghp|npm|xoxb|xoxp)_[\w-]{8,})"
    R"(|\b(?:\d{1,3}\.){3}\d{1,3}\b))";

constexpr std::uint32_t kUnicode = PCRE2_UCP | PCRE2_CASELESS;

const Pattern& escape_pattern() {
  static const Pattern p(kEscapePattern, 0);
  return p;
}
const Pattern& personal_pattern() {
  static const Pattern p(kPersonalPattern, kUnicode);
  return p;
}

// An environment variable that is set and valid UTF-8.
std::optional<std::string_view> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string_view text(value);
  if (!platform::is_valid_utf8(text)) return std::nullopt;
  return text;
}

void replace_plain(std::string& text, std::string_view needle, std::string_view replacement) {
  if (needle.empty()) return;
  std::size_t pos = text.find(needle);
  if (pos == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  while (pos != std::string::npos) {
    out.append(text, copied, pos - copied);
    out.append(replacement);
    copied = pos + needle.size();
    pos = text.find(needle, copied);
  }
  out.append(text, copied, std::string::npos);
  text = std::move(out);
}

// Removes control characters (Cc): all of them, or all but tab and line feed.
std::string remove_controls(std::string text, bool keep_tab_and_line_feed) {
  const auto removed = [keep_tab_and_line_feed](unsigned char c, unsigned char next) {
    if (c < 0x20 || c == 0x7F) return !(keep_tab_and_line_feed && (c == '\t' || c == '\n'));
    return c == 0xC2 && next >= 0x80 && next <= 0x9F;
  };
  bool any = false;
  for (std::size_t i = 0; i < text.size() && !any; ++i) {
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    any = removed(static_cast<unsigned char>(text[i]), next);
  }
  if (!any) return text;  // nothing to remove: handed back as it came
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (!removed(c, next)) {
      out.push_back(text[i]);
    } else if (c == 0xC2) {
      ++i;  // a C1 control: both of its bytes go
    }
  }
  return out;
}

// The home-folder and user-name steps over a text the caller hands over.
std::string home_folder_pass(std::string out) {
  for (const char* name : {"USERPROFILE", "HOME"}) {
    auto home = env_text(name);
    if (!home || home->size() < 4) continue;
    replace_plain(out, *home, "%USERPROFILE%");
    if (home->find('\\') != std::string_view::npos) {
      std::string doubled;
      for (char c : *home) {
        doubled.push_back(c);
        if (c == '\\') doubled.push_back('\\');
      }
      replace_plain(out, doubled, "%USERPROFILE%");
    }
  }
  return out;
}

std::string user_name_pass(std::string text) {
  std::string out = home_folder_pass(std::move(text));
  auto name = env_text("USERNAME");
  if (!name) name = env_text("USER");
  if (!name || platform::count_scalars(*name) < 3) return out;
  replace_plain(out, *name, "%USERNAME%");
  return out;
}

}  // namespace

std::string redact_home_folder(std::string_view text) { return home_folder_pass(std::string(text)); }

std::string redact_user_name(std::string_view text) { return user_name_pass(std::string(text)); }

std::string redact_report_text(std::string_view text) {
  std::string out = escape_pattern().replace_all(std::string(text), "");
  out = personal_pattern().replace_all(std::move(out), kRedactedMark);
  out = user_name_pass(std::move(out));
  return remove_controls(std::move(out), true);
}

std::string clip_redacted_text(std::string_view text) {
  return clip_utf16_units(remove_controls(redact_report_text(text), false), 128);
}

std::string clip_utf16_units(std::string_view text, std::size_t limit) {
  std::size_t units = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    const char32_t c = platform::decode_utf8(text, next);
    const std::size_t width = c >= 0x10000 ? 2 : 1;
    if (units + width > limit) return std::string(text.substr(0, pos));
    units += width;
    pos = next;
  }
  return std::string(text);
}

std::string clip_with_ellipsis(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (count == limit) return std::string(text.substr(0, pos)) + "\u2026";
    platform::decode_utf8(text, pos);
    ++count;
  }
  return std::string(text);
}

std::string_view tail_on_char_boundary(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t start = text.size() - max_bytes;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  return text.substr(start);
}

}  // namespace qv::diagnostics
