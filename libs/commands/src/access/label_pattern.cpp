#include "qv/commands/access/label_pattern.hpp"

#include <fmt/format.h>

#include "qv/platform/unicode.hpp"

namespace qv::commands {
namespace {

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(platform::decode_utf8(text, pos));
  return out;
}

}  // namespace

std::expected<LabelPattern, std::string> LabelPattern::compile(std::string_view text) {
  LabelPattern pattern;
  pattern.text_ = std::string(text);
  const std::vector<char32_t> chars = code_points(text);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (c == U'*') {
      // "**" is one run: a label has no separators to cross.
      if (pattern.tokens_.empty() || pattern.tokens_.back().kind != Kind::run) pattern.tokens_.push_back(Token::of(Kind::run));
    } else if (c == U'?') {
      pattern.tokens_.push_back(Token::of(Kind::one));
    } else if (c == U'[') {
      Token set = Token::of(Kind::set);
      std::size_t j = i + 1;
      if (j < chars.size() && chars[j] == U'!') {
        set.negated = true;
        ++j;
      }
      bool closed = false;
      for (bool first = true; j < chars.size(); first = false) {
        if (chars[j] == U']' && !first) {
          closed = true;
          break;
        }
        if (j + 2 < chars.size() && chars[j + 1] == U'-' && chars[j + 2] != U']') {
          set.ranges.emplace_back(chars[j], chars[j + 2]);
          j += 3;
        } else {
          set.ranges.emplace_back(chars[j], chars[j]);
          ++j;
        }
      }
      if (!closed) return std::unexpected(fmt::format("the label pattern `{}` has an unclosed `[`", text));
      for (const auto& [low, high] : set.ranges) {
        if (low > high) return std::unexpected(fmt::format("the label pattern `{}` has an empty range", text));
      }
      pattern.tokens_.push_back(std::move(set));
      i = j;
    } else {
      pattern.tokens_.push_back(Token::of(Kind::literal, c));
    }
  }
  return pattern;
}

bool LabelPattern::token_matches(const Token& token, char32_t c) {
  switch (token.kind) {
    case Kind::literal:
      return token.ch == c;
    case Kind::one:
      return true;
    case Kind::set: {
      bool listed = false;
      for (const auto& [low, high] : token.ranges) listed = listed || (c >= low && c <= high);
      return listed != token.negated;
    }
    case Kind::run:
      break;
  }
  return false;
}

bool LabelPattern::matches(std::string_view label) const {
  const std::vector<char32_t> chars = code_points(label);
  // The classic two-cursor walk: on a mismatch, let the last "*" take one more character.
  std::size_t t = 0;
  std::size_t c = 0;
  std::size_t star_token = tokens_.size();
  std::size_t star_char = 0;
  while (c < chars.size()) {
    if (t < tokens_.size() && tokens_[t].kind == Kind::run) {
      star_token = t++;
      star_char = c;
    } else if (t < tokens_.size() && token_matches(tokens_[t], chars[c])) {
      ++t;
      ++c;
    } else if (star_token < tokens_.size()) {
      t = star_token + 1;
      c = ++star_char;
    } else {
      return false;
    }
  }
  while (t < tokens_.size() && tokens_[t].kind == Kind::run) ++t;
  return t == tokens_.size();
}

}  // namespace qv::commands
