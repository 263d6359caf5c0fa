#include "qv/archive/heuristic_glob.hpp"

#include <fmt/format.h>

#include "qv/platform/unicode.hpp"

namespace qv::archive {

namespace {

using Token = HeuristicGlob::Token;
constexpr std::size_t kMaxAlternatives = 256;

std::u32string code_points(std::string_view text) {
  const std::string lower = platform::to_lower(text);
  std::u32string out;
  out.reserve(lower.size());
  for (std::size_t i = 0; i < lower.size();) {
    const auto b = static_cast<unsigned char>(lower[i]);
    char32_t cp = b;
    std::size_t len = 1;
    if (b >= 0xF0) {
      cp = b & 0x07;
      len = 4;
    } else if (b >= 0xE0) {
      cp = b & 0x0F;
      len = 3;
    } else if (b >= 0xC0) {
      cp = b & 0x1F;
      len = 2;
    }
    for (std::size_t k = 1; k < len && i + k < lower.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(lower[i + k]) & 0x3F);
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

// Parses one class starting after "[" at `i`; leaves `i` after the closing "]".
std::expected<Token, std::string> parse_class(const std::u32string& p, std::size_t& i) {
  Token t;
  t.kind = Token::Kind::Class;
  if (i < p.size() && (p[i] == U'!' || p[i] == U'^')) {
    t.negated = true;
    ++i;
  }
  bool first = true;
  while (true) {
    if (i >= p.size()) return std::unexpected("unclosed character class; missing ']'");
    const char32_t c = p[i];
    if (c == U']' && !first) {
      ++i;
      return t;
    }
    first = false;
    if (i + 2 < p.size() && p[i + 1] == U'-' && p[i + 2] != U']') {
      const char32_t hi = p[i + 2];
      if (hi < c) return std::unexpected("invalid range in character class");
      t.ranges.emplace_back(c, hi);
      i += 3;
    } else {
      t.ranges.emplace_back(c, c);
      ++i;
    }
  }
}

bool class_matches(const Token& t, char32_t c) {
  bool in = false;
  for (const auto& [lo, hi] : t.ranges) {
    if (c >= lo && c <= hi) {
      in = true;
      break;
    }
  }
  return in != t.negated;
}

bool match_tokens(const std::vector<Token>& tokens, const std::u32string& path) {
  std::size_t t = 0, s = 0;
  std::size_t star_t = std::u32string::npos, star_s = 0;
  while (s < path.size()) {
    if (t < tokens.size()) {
      const Token& tok = tokens[t];
      if (tok.kind == Token::Kind::AnyRun) {
        star_t = t++;
        star_s = s;
        continue;
      }
      const bool one = (tok.kind == Token::Kind::Literal && tok.ch == path[s]) || tok.kind == Token::Kind::AnyChar ||
                       (tok.kind == Token::Kind::Class && class_matches(tok, path[s]));
      if (one) {
        ++t;
        ++s;
        continue;
      }
    }
    if (star_t == std::u32string::npos) return false;
    t = star_t + 1;
    s = ++star_s;
  }
  while (t < tokens.size() && tokens[t].kind == Token::Kind::AnyRun) ++t;
  return t == tokens.size();
}

}  // namespace

std::expected<HeuristicGlob, std::string> HeuristicGlob::compile(std::string_view pattern) {
  const std::u32string p = code_points(pattern);
  HeuristicGlob glob;
  glob.text_ = std::string(pattern);
  // Each alternative is built token by token; a "{a,b}" group multiplies them.
  std::vector<std::vector<Token>> alts(1);
  std::size_t i = 0;
  while (i < p.size()) {
    const char32_t c = p[i];
    if (c == U'*') {
      const std::size_t start = i;
      while (i < p.size() && p[i] == U'*') ++i;
      // "**/" as a whole component also stands for no folder at all: "**/*.asi" matches "x.asi"
      // and "mods/**/x.rpf" matches "mods/x.rpf". Each alternative goes on both ways.
      if (i - start >= 2 && (start == 0 || p[start - 1] == U'/') && i < p.size() && p[i] == U'/') {
        ++i;
        if (alts.size() * 2 > kMaxAlternatives) return std::unexpected("too many alternatives");
        const std::size_t count = alts.size();
        for (std::size_t k = 0; k < count; ++k) {
          auto deeper = alts[k];
          deeper.push_back(Token{Token::Kind::AnyRun, 0, {}, false});
          deeper.push_back(Token{Token::Kind::Literal, U'/', {}, false});
          alts.push_back(std::move(deeper));
        }
        continue;
      }
      for (auto& a : alts) a.push_back(Token{Token::Kind::AnyRun, 0, {}, false});
    } else if (c == U'?') {
      ++i;
      for (auto& a : alts) a.push_back(Token{Token::Kind::AnyChar, 0, {}, false});
    } else if (c == U'[') {
      ++i;
      auto t = parse_class(p, i);
      if (!t) return std::unexpected(t.error());
      for (auto& a : alts) a.push_back(*t);
    } else if (c == U'{') {
      ++i;
      std::vector<std::vector<Token>> options(1);
      bool closed = false;
      while (i < p.size()) {
        const char32_t g = p[i];
        if (g == U'}') {
          ++i;
          closed = true;
          break;
        }
        if (g == U'{') return std::unexpected("nested alternate groups are not allowed");
        if (g == U',') {
          options.emplace_back();
          ++i;
        } else if (g == U'*') {
          while (i < p.size() && p[i] == U'*') ++i;
          options.back().push_back(Token{Token::Kind::AnyRun, 0, {}, false});
        } else if (g == U'?') {
          ++i;
          options.back().push_back(Token{Token::Kind::AnyChar, 0, {}, false});
        } else if (g == U'[') {
          ++i;
          auto t = parse_class(p, i);
          if (!t) return std::unexpected(t.error());
          options.back().push_back(*t);
        } else {
          options.back().push_back(Token{Token::Kind::Literal, g, {}, false});
          ++i;
        }
      }
      if (!closed) return std::unexpected("unclosed alternate group; missing '}'");
      if (alts.size() * options.size() > kMaxAlternatives) return std::unexpected("too many alternatives");
      std::vector<std::vector<Token>> next;
      for (const auto& a : alts) {
        for (const auto& o : options) {
          auto joined = a;
          joined.insert(joined.end(), o.begin(), o.end());
          next.push_back(std::move(joined));
        }
      }
      alts = std::move(next);
    } else if (c == U'}') {
      return std::unexpected("unopened alternate group; missing '{'");
    } else {
      ++i;
      for (auto& a : alts) a.push_back(Token{Token::Kind::Literal, c, {}, false});
    }
  }
  glob.alternatives_ = std::move(alts);
  return glob;
}

bool HeuristicGlob::matches_folded(const std::u32string& path) const {
  for (const auto& a : alternatives_) {
    if (match_tokens(a, path)) return true;
  }
  return false;
}

bool HeuristicGlobSet::matches(std::string_view path) const {
  if (globs_.empty()) return false;
  const std::u32string folded = code_points(path);
  for (const auto& g : globs_) {
    if (g.matches_folded(folded)) return true;
  }
  return false;
}

}  // namespace qv::archive
