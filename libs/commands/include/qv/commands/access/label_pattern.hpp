#pragma once
// A glob over the label of a window or web view, as the grants of the access table name the
// windows they cover. Compiled once, when its grant is made, and matched case-sensitively
// against whole labels: "*" stands for any run of characters (none included), "?" for one
// character, "[...]" for one of the characters or ranges listed ("[!...]": one not listed; a "]"
// right after the opening "[" or "[!" is listed itself); every other character stands for itself.
// Matching walks the label once per "*", never by backtracking without bound.
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::commands {

class LabelPattern {
 public:
  // Fails on an unclosed "[" or an empty set, naming the pattern.
  static std::expected<LabelPattern, std::string> compile(std::string_view text);

  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

  friend bool operator==(const LabelPattern& a, const LabelPattern& b) { return a.text_ == b.text_; }

 private:
  enum class Kind { literal, one, run, set };
  struct Token {
    Kind kind = Kind::literal;
    char32_t ch = 0;                                    // literal
    bool negated = false;                               // set
    std::vector<std::pair<char32_t, char32_t>> ranges;  // set, inclusive
    static Token of(Kind kind, char32_t ch = 0) {
      Token token;
      token.kind = kind;
      token.ch = ch;
      return token;
    }
  };
  static bool token_matches(const Token& token, char32_t c);

  std::string text_;
  std::vector<Token> tokens_;
};

}  // namespace qv::commands
