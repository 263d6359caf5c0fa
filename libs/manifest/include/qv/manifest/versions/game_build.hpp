#pragma once
// Game build versions ("1.0.120.0"), build requirements (">=1.0.120 <1.1 || 1.2.*") and the value
// of a manifest's "builds" field (a requirement text or a list of exact builds).
#include <compare>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qv/manifest/grammar_error.hpp"

namespace qv::json {
class Reader;
struct Error;
}

namespace qv::manifest {

inline constexpr std::size_t kMaxBuildComponents = 8;
inline constexpr std::size_t kMaxBuildRangeBytes = 256;

// 1 to 8 unsigned 32-bit components. Missing components count as 0 when comparing, so
// 1.2 == 1.2.0 == 1.2.0.0 < 1.2.0.1 < 1.2.1 < 1.10.
class BuildVersion {
 public:
  const std::vector<std::uint32_t>& components() const { return components_; }
  // Components in decimal joined by ".".
  std::string to_string() const;

  friend bool operator==(const BuildVersion& a, const BuildVersion& b);
  friend std::strong_ordering operator<=>(const BuildVersion& a, const BuildVersion& b);

 private:
  friend std::expected<BuildVersion, GrammarError> build_version_from_parts(std::vector<std::uint32_t> components);
  std::vector<std::uint32_t> components_;
};

std::expected<BuildVersion, GrammarError> build_version_from_parts(std::vector<std::uint32_t> components);
// One dotted piece: 1 to 10 ASCII digits, at most 4294967295 (leading zeros allowed).
std::expected<std::uint32_t, GrammarError> parse_build_component(std::string_view piece);
// Dotted components, no trimming: "01.002" reads as [1, 2].
std::expected<BuildVersion, GrammarError> parse_build_version(std::string_view text);
// Equal after dropping trailing zero components.
bool build_versions_equal(const BuildVersion& a, const BuildVersion& b);
// The order of two build versions: component by component from the first, a missing one counting
// as 0, the first difference deciding (1 = 1.0 < 1.0.1, 1.2 < 1.10). The order of `<=>`. The
// compatibility vote, which sorts the community reports by it, calls it `sort_game_builds`.
std::strong_ordering compare_build_versions(const BuildVersion& a, const BuildVersion& b);
// The same order over component lists of any length, the empty one too (it equals 0): what the
// builds the game reports, which need not form a build version, are compared by.
std::strong_ordering compare_build_components(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b);

// The operand of a build comparator: numeric components and whether it ended in wildcards.
struct BuildPattern {
  std::vector<std::uint32_t> components;
  bool wildcard = false;
  friend bool operator==(const BuildPattern&, const BuildPattern&) = default;
};
// Reads the version of one build comparator.
std::expected<BuildPattern, GrammarError> parse_build_pattern(std::string_view operand);

// Where the validator reads the version of a build comparator, the operand and its reader go by
// these names.
using RequirementVersion = BuildPattern;
inline std::expected<RequirementVersion, GrammarError> parse_requirement_version(std::string_view operand) {
  return parse_build_pattern(operand);
}

struct BuildComparator {
  enum class Kind { Any, Exact, Greater, GreaterOrEqual, Less, LessOrEqual, Compatible };
  Kind kind = Kind::Any;
  std::vector<std::uint32_t> components;  // non-empty for every kind but `Any`
  std::size_t prefix = 0;                 // for `Compatible`: how many leading components must be equal

  bool matches(const std::vector<std::uint32_t>& build) const;
  friend bool operator==(const BuildComparator&, const BuildComparator&) = default;
};

struct BuildRequirement {
  std::string text;  // as written, without leading and trailing white space
  std::vector<std::vector<BuildComparator>> alternatives;

  friend bool operator==(const BuildRequirement&, const BuildRequirement&) = default;
};

std::expected<BuildRequirement, GrammarError> parse_build_requirement(std::string_view text);
bool build_requirement_matches(const BuildRequirement& requirement, const BuildVersion& build);

// The value of a "builds" field: a requirement (from a JSON string) or a list of builds (from an
// array of strings; may be empty, keeps order and repeats). Where the
// stored manifest is read and builds are matched, this value of either form is also named
// `BuildRequirement` and its match `BuildRequirement::matches` (here `builds_match`); the
// BuildRequirement above is the requirement form alone.
struct GameBuilds {
  // The reading form of a "builds" field, untagged: a text or a list of texts.
  using Raw = std::variant<std::string, std::vector<std::string>>;

  std::variant<BuildRequirement, std::vector<BuildVersion>> value;

  const BuildRequirement* range() const { return std::get_if<BuildRequirement>(&value); }
  const std::vector<BuildVersion>* list() const { return std::get_if<std::vector<BuildVersion>>(&value); }

  // A range prints its text; a list prints its builds joined by " || " (empty list: "").
  std::string to_string() const;
  // A text read as a requirement, a list of texts as a list of builds.
  static std::expected<GameBuilds, GrammarError> from_raw(const Raw& raw);
  // Reads the "builds" value of a game from JSON text or a parsed value: its `Raw` form (else
  // "data did not match any variant of untagged enum Raw"), then `from_raw`. The readers of the
  // stored manifest and of a launch method call it `BuildRequirement::deserialize`.
  static std::expected<GameBuilds, json::Error> deserialize(json::Reader& reader);
  // `builds_match` under the name the stored manifest's readers give it.
  bool matches(const BuildVersion& build) const;
  friend bool operator==(const GameBuilds&, const GameBuilds&) = default;
};

// A range: build_requirement_matches; a list: some listed build is an exact prefix of the build.
// An empty list is satisfied by no build. The core's launch checks call it `game_builds_match`.
bool builds_match(const GameBuilds& builds, const BuildVersion& build);

}  // namespace qv::manifest
