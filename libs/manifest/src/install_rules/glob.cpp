#include "qv/manifest/install_rules/glob.hpp"

#include <fmt/format.h>

#include "qv/platform/unicode.hpp"

namespace qv::manifest {
namespace {

using TokenKind = GlobToken::Kind;
using Chars = std::u32string;

std::unexpected<GlobError> fail(GlobError::Kind kind) { return std::unexpected(GlobError{kind}); }

char32_t simple_lower(char32_t c) { return platform::to_lower_simple(c); }

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The path in full lower case, as characters.
void lower_chars(std::string_view text, Chars& out) {
  if (is_ascii(text)) {
    out.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      out[i] = static_cast<char32_t>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    }
    return;
  }
  out = platform::decode_code_points(platform::to_lower(text));
}

std::expected<std::vector<Chars>, GlobError> expand_braces(const Chars& text) {
  std::vector<Chars> alternatives(1);
  auto append_all = [&](std::initializer_list<char32_t> cs) {
    for (auto& a : alternatives) a.append(cs.begin(), cs.end());
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c == U'\\') {
      if (i + 1 >= text.size()) return fail(GlobError::Kind::DanglingEscape);
      append_all({c, text[i + 1]});
      ++i;
    } else if (c == U'{') {
      std::vector<Chars> options(1);
      bool closed = false;
      for (++i; i < text.size(); ++i) {
        char32_t o = text[i];
        if (o == U'\\') {
          if (i + 1 >= text.size()) return fail(GlobError::Kind::DanglingEscape);
          options.back().push_back(o);
          options.back().push_back(text[++i]);
        } else if (o == U'{') {
          return fail(GlobError::Kind::NestedGroup);
        } else if (o == U',') {
          options.emplace_back();
        } else if (o == U'}') {
          closed = true;
          break;
        } else {
          options.back().push_back(o);
        }
      }
      if (!closed) return fail(GlobError::Kind::UnclosedGroup);
      if (options.size() * alternatives.size() > MAX_ALTERNATIVES)
        return fail(GlobError::Kind::TooManyAlternatives);
      std::vector<Chars> next;
      next.reserve(options.size() * alternatives.size());
      for (const auto& a : alternatives) {
        for (const auto& o : options) next.push_back(a + o);
      }
      alternatives = std::move(next);
    } else {
      append_all({c});
    }
  }
  return alternatives;
}

void add_literal(std::vector<GlobToken>& tokens, char32_t c) {
  if (c < 0x80) {
    if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
    tokens.push_back(GlobToken{TokenKind::Literal, c, {}, false});
    return;
  }
  for (char32_t l : platform::decode_code_points(platform::to_lower(platform::encode_utf8(c))))
    tokens.push_back(GlobToken{TokenKind::Literal, l, {}, false});
}

std::expected<std::vector<GlobToken>, GlobError> tokenize(const Chars& a) {
  std::vector<GlobToken> tokens;
  std::size_t i = 0;
  while (i < a.size()) {
    char32_t c = a[i];
    if (c == U'*') {
      std::size_t run = 0;
      while (i + run < a.size() && a[i + run] == U'*') ++run;
      bool at_step_start = i == 0 || a[i - 1] == U'/';
      if (run == 1) {
        tokens.push_back(GlobToken{TokenKind::Star, 0, {}, false});
        i += 1;
      } else if (at_step_start && i + run < a.size() && a[i + run] == U'/') {
        tokens.push_back(GlobToken{TokenKind::DirPrefix, 0, {}, false});
        i += run + 1;
      } else {
        tokens.push_back(GlobToken{TokenKind::AnyRun, 0, {}, false});
        i += run;
      }
    } else if (c == U'?') {
      tokens.push_back(GlobToken{TokenKind::AnyChar, 0, {}, false});
      ++i;
    } else if (c == U'[') {
      GlobToken token{TokenKind::Class, 0, {}, false};
      ++i;
      if (i < a.size() && (a[i] == U'^' || a[i] == U'!')) {
        token.negated = true;
        ++i;
      }
      bool first = true, closed = false;
      // Reads one member character (with its escape); false at the end of the alternative.
      auto member = [&](char32_t& out) {
        if (i >= a.size()) return false;
        if (a[i] == U'\\') {
          if (i + 1 >= a.size()) return false;
          out = a[i + 1];
          i += 2;
        } else {
          out = a[i++];
        }
        return true;
      };
      while (i < a.size()) {
        if (a[i] == U']' && !first) {
          closed = true;
          ++i;
          break;
        }
        first = false;
        char32_t low;
        if (!member(low)) return fail(GlobError::Kind::UnclosedClass);
        if (i + 1 < a.size() && a[i] == U'-' && a[i + 1] != U']') {
          ++i;
          char32_t high;
          if (!member(high)) return fail(GlobError::Kind::UnclosedClass);
          if (high < low) return fail(GlobError::Kind::InvalidRange);
          token.ranges.emplace_back(simple_lower(low), simple_lower(high));
          token.ranges.emplace_back(low, high);
        } else {
          auto l = simple_lower(low);
          token.ranges.emplace_back(l, l);
        }
      }
      if (!closed) return fail(GlobError::Kind::UnclosedClass);
      tokens.push_back(std::move(token));
    } else if (c == U'\\') {
      if (i + 1 >= a.size()) return fail(GlobError::Kind::DanglingEscape);
      add_literal(tokens, a[i + 1]);
      i += 2;
    } else {
      add_literal(tokens, c);
      ++i;
    }
  }
  return tokens;
}

bool in_class(const GlobToken& t, char32_t c) {
  bool hit = false;
  for (const auto& [lo, hi] : t.ranges) {
    if (lo <= c && c <= hi) {
      hit = true;
      break;
    }
  }
  return hit != t.negated;
}

// Table over (token, path position), filled from the end; two rows at a time. Matches
// tokens[tb, te) against path[pb, pe).
bool match_tokens(const std::vector<GlobToken>& tokens, std::size_t tb, std::size_t te, const Chars& path,
                  std::size_t pb, std::size_t pe, const std::vector<std::size_t>& next_slash, std::vector<char>& next,
                  std::vector<char>& cur) {
  const std::size_t n = pe;
  next.assign(n + 1, 0);
  cur.assign(n + 1, 0);
  next[n] = 1;
  for (std::size_t t = te; t-- > tb;) {
    const auto& tok = tokens[t];
    for (std::size_t p = n + 1; p-- > pb;) {
      bool ok = false;
      switch (tok.kind) {
        case TokenKind::Literal: ok = p < n && path[p] == tok.ch && next[p + 1]; break;
        case TokenKind::AnyChar: ok = p < n && path[p] != U'/' && next[p + 1]; break;
        case TokenKind::Class: ok = p < n && path[p] != U'/' && in_class(tok, path[p]) && next[p + 1]; break;
        case TokenKind::Star: ok = next[p] || (p < n && path[p] != U'/' && cur[p + 1]); break;
        case TokenKind::AnyRun: ok = next[p] || (p < n && cur[p + 1]); break;
        case TokenKind::DirPrefix: {
          ok = next[p];
          if (!ok && p < n) {
            auto slash = next_slash[p];
            ok = slash < n && slash > p && cur[slash + 1];
          }
          break;
        }
      }
      cur[p] = ok;
    }
    std::swap(next, cur);
  }
  return next[pb];
}

}  // namespace

std::string GlobError::to_string() const {
  switch (kind) {
    case Kind::EmptyPattern: return "pattern is empty";
    case Kind::PatternTooLong: return fmt::format("pattern is longer than {} characters", MAX_PATTERN_CHARS);
    case Kind::UnclosedClass: return "unclosed character class `[`";
    case Kind::UnclosedGroup: return "unclosed alternative group `{`";
    case Kind::NestedGroups: return "nested alternative groups are not supported";
    case Kind::TooManyAlternatives:
      return fmt::format("pattern expands to more than {} alternatives", MAX_ALTERNATIVES);
    case Kind::NotRelative: return "pattern must be relative, use `/` separators and must not contain `..`";
    case Kind::InvalidRange: return "invalid character range in `[\u2026]`";
    case Kind::DanglingEscape: return "dangling escape character at the end of the pattern";
  }
  return "invalid pattern";
}

std::expected<Glob, GlobError> Glob::compile(std::string_view pattern) {
  if (pattern.empty()) return fail(GlobError::Kind::EmptyPattern);
  Chars chars = platform::decode_code_points(pattern);
  if (chars.size() > MAX_PATTERN_CHARS) return fail(GlobError::Kind::PatternTooLong);
  if (chars[0] == U'/') return fail(GlobError::Kind::NotRelative);
  for (std::size_t start = 0;;) {
    auto slash = pattern.find('/', start);
    if (pattern.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start) == "..")
      return fail(GlobError::Kind::NotRelative);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  auto expanded = expand_braces(chars);
  if (!expanded) return std::unexpected(expanded.error());
  Glob glob;
  glob.text_ = std::string(pattern);
  for (const auto& alternative : *expanded) {
    auto tokens = tokenize(alternative);
    if (!tokens) return std::unexpected(tokens.error());
    std::size_t prefix = 0, suffix = 0;
    while (prefix < tokens->size() && (*tokens)[prefix].kind == TokenKind::Literal) ++prefix;
    while (suffix < tokens->size() - prefix && (*tokens)[tokens->size() - 1 - suffix].kind == TokenKind::Literal) ++suffix;
    glob.literal_ends_.emplace_back(prefix, suffix);
    glob.alternatives_.push_back(std::move(*tokens));
  }
  return glob;
}

bool Glob::matches(std::string_view path) const {
  thread_local Chars chars;
  thread_local std::vector<std::size_t> next_slash;
  thread_local std::vector<char> row_a, row_b;
  lower_chars(path, chars);
  const std::size_t n = chars.size();
  bool slashes_ready = false;
  for (std::size_t i = 0; i < alternatives_.size(); ++i) {
    const auto& tokens = alternatives_[i];
    auto [prefix, suffix] = literal_ends_[i];
    if (prefix + suffix > n) continue;
    bool ends_match = true;
    for (std::size_t k = 0; k < prefix && ends_match; ++k) ends_match = chars[k] == tokens[k].ch;
    for (std::size_t k = 0; k < suffix && ends_match; ++k)
      ends_match = chars[n - 1 - k] == tokens[tokens.size() - 1 - k].ch;
    if (!ends_match) continue;
    if (prefix + suffix == tokens.size()) {
      if (prefix + suffix == n) return true;
      continue;
    }
    if (!slashes_ready) {
      next_slash.assign(n + 1, n);
      for (std::size_t p = n; p-- > 0;) next_slash[p] = chars[p] == U'/' ? p : next_slash[p + 1];
      slashes_ready = true;
    }
    if (match_tokens(tokens, prefix, tokens.size() - suffix, chars, prefix, n - suffix, next_slash, row_a, row_b))
      return true;
  }
  return false;
}

}  // namespace qv::manifest
