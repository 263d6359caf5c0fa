#pragma once
// Glob patterns of install rules ("*.dds", "textures/**", "**/*.{dds,ytd}", "[!.]*"): compiled once,
// matched against "/"-separated relative paths, ignoring letter case.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::manifest {

inline constexpr std::size_t MAX_PATTERN_CHARS = 256;
inline constexpr std::size_t MAX_ALTERNATIVES = 64;

struct GlobError {
  enum class Kind {
    EmptyPattern,
    PatternTooLong,
    UnclosedClass,
    UnclosedGroup,
    NestedGroup,  // a "{" inside an open group
    NestedGroups = NestedGroup,  // the same kind, as the install rules' error texts name it
    TooManyAlternatives,
    NotRelative,
    InvalidRange,
    DanglingEscape,
  };
  Kind kind = Kind::EmptyPattern;

  std::string to_string() const;
  friend bool operator==(const GlobError&, const GlobError&) = default;
};

struct GlobToken {
  enum class Kind {
    Literal,    // one character, in lower case
    AnyChar,    // "?": one character other than "/"
    Star,       // "*": any run without "/"
    AnyRun,     // "**" not forming a whole folder step: any run, "/" included
    DirPrefix,  // "**/" at the start or after "/": zero or more whole folder steps
    Class,      // "[...]" / "[!...]" / "[^...]": one character other than "/"
  };
  Kind kind = Kind::Literal;
  char32_t ch = 0;                                   // Literal
  std::vector<std::pair<char32_t, char32_t>> ranges;  // Class: inclusive bounds
  bool negated = false;                              // Class

  friend bool operator==(const GlobToken&, const GlobToken&) = default;
};

class Glob {
 public:
  // The install wizard's mapping proposal calls it `compile_glob`.
  static std::expected<Glob, GlobError> compile(std::string_view pattern);

  // Whether the whole path matches one of the alternatives (case is ignored). The install
  // wizard's mapping proposal calls it `glob_matches`.
  bool matches(std::string_view path) const;

  const std::string& text() const { return text_; }
  const std::vector<std::vector<GlobToken>>& alternatives() const { return alternatives_; }

 private:
  std::string text_;
  std::vector<std::vector<GlobToken>> alternatives_;
  // Per alternative: how many leading and trailing tokens are literals (checked directly before
  // the general match runs over the tokens between them). Only a shortcut: what matches is the
  // same. On the 200,000 package paths of bench/formats/manifest_paths_bench (release build) it
  // takes "*.dds" from 116 to 39 ms, "**/*.{dds,ytd,yft}" from 263 to 48 ms and
  // "{models,textures}/**/*.{ydr,ytd}" from 726 to 38 ms.
  std::vector<std::pair<std::size_t, std::size_t>> literal_ends_;
};

}  // namespace qv::manifest
