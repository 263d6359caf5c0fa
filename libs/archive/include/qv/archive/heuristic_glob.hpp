#pragma once
// Glob patterns of the install wizard's heuristics: letter case is ignored, "*" and "?" also
// match "/", "**" matches any number of folders, "[...]" classes and "{a,b}" alternatives are
// understood, and "\" is an ordinary character.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace qv::archive {

class HeuristicGlob {
 public:
  // Fails with a description of the fault ("unclosed character class; missing ']'").
  static std::expected<HeuristicGlob, std::string> compile(std::string_view pattern);

  // `path` as lower-cased code points.
  bool matches_folded(const std::u32string& path) const;
  const std::string& text() const { return text_; }

  struct Token {
    enum class Kind { Literal, AnyChar, AnyRun, Class } kind = Kind::Literal;
    char32_t ch = 0;
    std::vector<std::pair<char32_t, char32_t>> ranges;
    bool negated = false;
  };

 private:
  std::string text_;
  std::vector<std::vector<Token>> alternatives_;
};

// A set of globs: matches when any of them does; an empty set never matches.
class HeuristicGlobSet {
 public:
  void add(HeuristicGlob glob) { globs_.push_back(std::move(glob)); }
  bool matches(std::string_view path) const;
  bool empty() const { return globs_.empty(); }

 private:
  std::vector<HeuristicGlob> globs_;
};

}  // namespace qv::archive
