// libFuzzer target for the small grammars of outside texts: semantic versions and requirements,
// version ranges, game build versions and build requirements, and install-rule globs. The first
// line of the input is read by every grammar; the second is a version, build or path to match
// against what the first line gave. Nothing may crash or hang; what is read prints and reads back
// equal; a path made from a glob's own tokens matches it.
#include <cstddef>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "qv/manifest/install_rules/glob.hpp"
#include "qv/manifest/versions/game_build.hpp"
#include "qv/manifest/versions/version_range.hpp"
#include "qv/platform/semver.hpp"
#include "qv/platform/semver_requirement.hpp"
#include "qv/platform/unicode.hpp"

namespace manifest = qv::manifest;
namespace platform = qv::platform;
using qv::fuzz::require;

namespace {

// One path the tokens of a glob alternative must match, or nothing when no simple choice exists.
std::optional<std::string> path_for(const std::vector<manifest::GlobToken>& tokens) {
  std::string out;
  for (const auto& t : tokens) {
    switch (t.kind) {
      case manifest::GlobToken::Kind::Literal: platform::append_utf8(out, t.ch); break;
      case manifest::GlobToken::Kind::AnyChar: out.push_back('q'); break;
      case manifest::GlobToken::Kind::Star:
      case manifest::GlobToken::Kind::AnyRun:
      case manifest::GlobToken::Kind::DirPrefix: break;
      case manifest::GlobToken::Kind::Class: {
        std::optional<char32_t> pick;
        for (char32_t c : {U'a', U'q', U'z', U'0', U'_', U'.', U'-'}) {
          bool inside = false;
          for (const auto& [lo, hi] : t.ranges) inside = inside || (c >= lo && c <= hi);
          if (inside != t.negated) {
            pick = c;
            break;
          }
        }
        if (!pick) return std::nullopt;
        platform::append_utf8(out, *pick);
        break;
      }
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto [text, rest] = qv::fuzz::split_first_line(input);
  const std::string_view other = qv::fuzz::split_first_line(rest).first;
  const auto other_version = platform::Version::parse(other);
  const auto other_build = manifest::parse_build_version(other);

  if (auto v = platform::Version::parse(text)) {
    auto again = platform::Version::parse(v->to_string());
    require(again.has_value() && *again == *v, "a version does not print and read back equal");
    if (other_version) {
      require(std::is_eq(*v <=> *other_version) == (*v == *other_version), "version order and equality disagree");
      const auto ab = platform::compare_precedence(*v, *other_version);
      const auto ba = platform::compare_precedence(*other_version, *v);
      require(std::is_lt(ab) == std::is_gt(ba) && std::is_eq(ab) == std::is_eq(ba), "precedence is not antisymmetric");
    }
  } else {
    require(!v.error().message().empty(), "a refused version gives no message");
  }

  if (auto r = platform::SemverRequirement::parse(text)) {
    auto again = platform::SemverRequirement::parse(r->to_string());
    require(again.has_value() && *again == *r, "a requirement does not print and read back equal");
    if (other_version) (void)r->matches(*other_version);
  } else {
    require(!r.error().message().empty(), "a refused requirement gives no message");
  }

  if (auto range = manifest::parse_version_range(text)) {
    auto again = manifest::parse_version_range(range->text);
    require(again.has_value() && *again == *range, "a version range does not read back equal");
    if (other_version) (void)manifest::requirement_matches(*range, *other_version);
  } else {
    require(!range.error().message.empty(), "a refused version range gives no message");
  }

  if (auto b = manifest::parse_build_version(text)) {
    auto again = manifest::parse_build_version(b->to_string());
    require(again.has_value() && again->components() == b->components(), "a build does not print and read back equal");
    if (other_build) {
      require(((*b <=> *other_build) == 0) == manifest::build_versions_equal(*b, *other_build),
              "build order and equality disagree");
    }
  } else {
    require(!b.error().message.empty(), "a refused build gives no message");
  }

  if (auto req = manifest::parse_build_requirement(text)) {
    auto again = manifest::parse_build_requirement(req->text);
    require(again.has_value() && *again == *req, "a build requirement does not read back equal");
    if (other_build) (void)manifest::build_requirement_matches(*req, *other_build);
  } else {
    require(!req.error().message.empty(), "a refused build requirement gives no message");
  }

  if (auto builds = manifest::GameBuilds::from_raw(std::string(text))) {
    auto again = manifest::GameBuilds::from_raw(std::string(builds->to_string()));
    require(again.has_value() && *again == *builds, "a builds value does not print and read back equal");
    if (other_build) (void)manifest::builds_match(*builds, *other_build);
  }

  if (auto glob = manifest::Glob::compile(text)) {
    (void)glob->matches(other);
    for (const auto& alternative : glob->alternatives()) {
      if (auto path = path_for(alternative)) require(glob->matches(*path), "a path made from a glob does not match it");
    }
  } else {
    require(!glob.error().to_string().empty(), "a refused glob gives no message");
  }
  return 0;
}
