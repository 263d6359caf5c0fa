#include "qv/manifest/validation/validate_spdx.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <expected>
#include <span>
#include <vector>

#include "qv/manifest/text_helpers.hpp"
#include "qv/manifest/validation/validate_checks.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::manifest {

namespace {

struct ListEntry {
  std::string_view id;
  bool deprecated;
};

constexpr ListEntry licence_list[] = {
#define QV_SPDX_LICENSE(id, deprecated) {id, deprecated},
#define QV_SPDX_EXCEPTION(id, deprecated)
#include "validate_spdx_list.inc"
#undef QV_SPDX_LICENSE
#undef QV_SPDX_EXCEPTION
};

constexpr ListEntry exception_list[] = {
#define QV_SPDX_LICENSE(id, deprecated)
#define QV_SPDX_EXCEPTION(id, deprecated) {id, deprecated},
#include "validate_spdx_list.inc"
#undef QV_SPDX_LICENSE
#undef QV_SPDX_EXCEPTION
};

// Short names people write for licences, taken in lenient mode (compared ignoring ASCII case).
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> short_names{{
    {"GPLv2", "GPL-2.0"},
    {"GPL2", "GPL-2.0"},
    {"GPLv3", "GPL-3.0"},
    {"GPL3", "GPL-3.0"},
    {"LGPLv2", "LGPL-2.0"},
    {"LGPLv2.1", "LGPL-2.1"},
    {"LGPLv3", "LGPL-3.0"},
    {"AGPLv3", "AGPL-3.0"},
    {"Apache2", "Apache-2.0"},
    {"Apache-2", "Apache-2.0"},
    {"Apache2.0", "Apache-2.0"},
    {"MPL2", "MPL-2.0"},
    {"MPL-2", "MPL-2.0"},
    {"BSD-3", "BSD-3-Clause"},
}};

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

const ListEntry* find_exact(std::span<const ListEntry> list, std::string_view id) {
  auto it = std::lower_bound(list.begin(), list.end(), id,
                             [](const ListEntry& e, std::string_view k) { return e.id < k; });
  return it != list.end() && it->id == id ? &*it : nullptr;
}

const ListEntry* find_any_case(std::span<const ListEntry> list, std::string_view id) {
  for (const ListEntry& e : list) {
    if (equal_ignoring_ascii_case(e.id, id)) return &e;
  }
  return nullptr;
}

bool is_gnu(std::string_view id) {
  return id.starts_with("GPL-") || id.starts_with("LGPL-") || id.starts_with("AGPL-") || id.starts_with("GFDL-");
}

// A LicenseRef-, DocumentRef-...:LicenseRef- or AdditionRef- reference: the prefix and at least one
// character of letters, digits, "." and "-" after it.
bool is_ref(std::string_view word, std::string_view prefix) {
  if (!word.starts_with(prefix) || word.size() == prefix.size()) return false;
  return word.substr(prefix.size()).find(':') == std::string_view::npos;
}

bool is_licence_ref(std::string_view word) {
  if (is_ref(word, "LicenseRef-")) return true;
  if (!word.starts_with("DocumentRef-")) return false;
  auto colon = word.find(':');
  if (colon == std::string_view::npos || colon == std::string_view("DocumentRef-").size()) return false;
  return is_ref(word.substr(colon + 1), "LicenseRef-");
}

enum class Token : std::uint8_t { licence, gnu_licence, gnu_licence_with_suffix, licence_ref, exception, plus, with, op, open, close };

struct Failure {
  std::string reason;
};

std::string expected_text(std::initializer_list<std::string_view> expected) {
  if (expected.size() == 0) return "the term was not expected here";
  if (expected.size() == 1) return fmt::format("expected a `{}` here", *expected.begin());
  std::string out = "expected one of ";
  bool first = true;
  for (std::string_view e : expected) {
    out += fmt::format("{}`{}`", first ? "" : ", ", e);
    first = false;
  }
  return out + " here";
}

class Parser {
 public:
  Parser(std::string_view text, SpdxMode mode) : text_(text), lenient_(mode == SpdxMode::lenient) {}

  std::optional<std::string> run() {
    std::optional<Token> last;
    int depth = 0;
    std::size_t pos = 0;
    bool space_before = false;
    while (true) {
      std::size_t start = pos;
      while (pos < text_.size()) {
        std::size_t next = pos;
        if (!platform::is_white_space(platform::decode_utf8(text_, next))) break;
        pos = next;
      }
      space_before = pos > start;
      if (pos >= text_.size()) break;
      auto token = lex(pos, last, space_before);
      if (!token) return token.error().reason;
      if (auto fail = accept(*token, last, depth); fail) return fail;
      last = *token;
    }
    if (!last) return "empty expression";
    if (depth > 0) return "unclosed parens";
    switch (*last) {
      case Token::with: return expected_text({"<exception>"});
      case Token::op:
      case Token::open: return expected_text({"<license>"});
      default: return std::nullopt;
    }
  }

 private:
  std::expected<Token, Failure> lex(std::size_t& pos, std::optional<Token> last, bool space_before) {
    char c = text_[pos];
    if (c == '(') {
      ++pos;
      return Token::open;
    }
    if (c == ')') {
      ++pos;
      return Token::close;
    }
    if (c == '+') {
      ++pos;
      if (space_before) return std::unexpected(Failure{"`+` must not follow whitespace"});
      return Token::plus;
    }
    if (c == '/' && lenient_) {
      ++pos;
      return Token::op;
    }
    std::size_t end = pos;
    while (end < text_.size()) {
      char d = text_[end];
      bool word = (d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z') || (d >= '0' && d <= '9') || d == '-' || d == '.' ||
                  d == ':';
      if (!word) break;
      ++end;
    }
    if (end == pos) return std::unexpected(Failure{"invalid character(s)"});
    std::string_view word = text_.substr(pos, end - pos);
    pos = end;

    if (word == "AND" || word == "OR") return Token::op;
    if (word == "WITH") return Token::with;
    if (lenient_ && (word == "and" || word == "or")) return Token::op;
    if (lenient_ && word == "with") return Token::with;

    if (last == Token::with) {
      const ListEntry* e = find_exact(exception_list, word);
      if (!e && lenient_) e = find_any_case(exception_list, word);
      if (e && e->deprecated && !lenient_) return std::unexpected(Failure{"a deprecated license identifier was used"});
      if (e || is_ref(word, "AdditionRef-")) return Token::exception;
      return std::unexpected(Failure{"unknown exception id"});
    }
    if (is_licence_ref(word)) return Token::licence_ref;
    const ListEntry* e = find_exact(licence_list, word);
    if (!e && lenient_) {
      e = find_any_case(licence_list, word);
      if (!e) {
        for (const auto& [name, id] : short_names) {
          if (equal_ignoring_ascii_case(name, word)) e = find_exact(licence_list, id);
        }
      }
    }
    if (e) {
      if (e->deprecated && !lenient_) return std::unexpected(Failure{"a deprecated license identifier was used"});
      if (!is_gnu(e->id)) return Token::licence;
      if (e->id.ends_with("-only") || e->id.ends_with("-or-later")) return Token::gnu_licence_with_suffix;
      return Token::gnu_licence;
    }
    if (find_exact(exception_list, word) || (lenient_ && find_any_case(exception_list, word))) return Token::exception;
    return std::unexpected(Failure{"unknown term"});
  }

  std::optional<std::string> accept(Token token, std::optional<Token> last, int& depth) const {
    auto after_term = [&] {
      return last == Token::licence || last == Token::gnu_licence || last == Token::gnu_licence_with_suffix ||
             last == Token::licence_ref || last == Token::plus || last == Token::exception || last == Token::close;
    };
    auto at_start = [&] { return !last || last == Token::op || last == Token::open; };
    switch (token) {
      case Token::licence:
      case Token::gnu_licence:
      case Token::gnu_licence_with_suffix:
      case Token::licence_ref:
        if (!at_start()) return expected_text({"AND", "OR"});
        return std::nullopt;
      case Token::plus:
        if (last == Token::licence) return std::nullopt;
        if (last == Token::gnu_licence_with_suffix) {
          return "a GNU license was followed by a `+` even though it ended in `-only` or `-or-later`";
        }
        if (last == Token::gnu_licence) {
          if (lenient_) return std::nullopt;
          return "a GNU license was followed by a `+`";
        }
        return expected_text({"<license>"});
      case Token::with:
        if (last == Token::licence || last == Token::gnu_licence || last == Token::gnu_licence_with_suffix ||
            last == Token::licence_ref || last == Token::plus) {
          return std::nullopt;
        }
        return expected_text({"<license>"});
      case Token::exception:
        if (last == Token::with) return std::nullopt;
        return expected_text({"WITH"});
      case Token::op:
        if (after_term()) return std::nullopt;
        return expected_text({"<license>", "("});
      case Token::open:
        if (!at_start()) return expected_text({"AND", "OR"});
        ++depth;
        return std::nullopt;
      case Token::close:
        if (!after_term()) return expected_text({"<license>", "("});
        if (depth == 0) return "unopened parens";
        --depth;
        return std::nullopt;
    }
    return std::nullopt;
  }

  std::string_view text_;
  bool lenient_;
};

}  // namespace

std::optional<std::string> spdx_expression_error(std::string_view expression, SpdxMode mode) {
  return Parser(expression, mode).run();
}

void check_license(IssueList& issues, const json::Object& root) {
  const json::JsonValue* value = root.find("license");
  if (!value) {
    report_missing_field(issues, "", "license");
    return;
  }
  const std::string* text = value->as_string();
  if (!text) {
    report_type_mismatch(issues, "/license", "a string", *value);
    return;
  }
  if (*text == "LicenseRef-Custom") return;
  if (platform::count_scalars(*text) > 128) {
    push_error(issues, "license.invalid", "/license", "license expression is longer than 128 characters");
    return;
  }
  if (!spdx_expression_error(*text, SpdxMode::strict)) return;
  auto reason = spdx_expression_error(*text, SpdxMode::lenient);
  if (!reason) {
    push_warning(issues, "license.deprecated", "/license",
                 fmt::format("`{}` uses a deprecated or imprecise SPDX form (e.g. write `GPL-3.0-only` or "
                             "`GPL-3.0-or-later`)",
                             truncate_for_message(*text)));
    return;
  }
  push_error(issues, "license.invalid", "/license",
             fmt::format("`{}` is not a valid SPDX license expression ({}); use an id from {} or "
                         "`LicenseRef-Custom` with a LICENSE file",
                         truncate_for_message(*text), *reason, spdx_list_address));
}

}  // namespace qv::manifest
