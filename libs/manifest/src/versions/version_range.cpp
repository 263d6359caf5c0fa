#include "qv/manifest/versions/version_range.hpp"

#include <fmt/format.h>

#include "qv/manifest/versions/range_tokens.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::manifest {
namespace {

bool starts_with_operator_char(std::string_view token) {
  return !token.empty() && std::string_view("<=>^~").find(token[0]) != std::string_view::npos;
}

GrammarError fail(std::string_view whole, std::string_view what) {
  return GrammarError{fmt::format("`{}`: {}", whole, what)};
}

// The comparator texts one alternative turns into, before the semantic-version parser reads them
// joined with ", ". `whole` is the range text for messages.
std::expected<std::vector<std::string>, GrammarError> alternative_comparators(std::string_view alternative,
                                                                       std::string_view whole) {
  auto tokens = split_white_space(alternative);
  std::vector<std::string> out;
  std::string_view pending;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    std::string_view token = tokens[i];
    if (is_range_operator(token)) {
      if (!pending.empty()) return std::unexpected(fail(whole, "two operators in a row"));
      pending = token;
      continue;
    }
    if (i + 1 < tokens.size() && tokens[i + 1] == "-") {
      if (i + 2 >= tokens.size()) return std::unexpected(fail(whole, "incomplete hyphen range"));
      if (!pending.empty()) return std::unexpected(fail(whole, "operator before a hyphen range"));
      out.push_back(fmt::format(">={}", token));
      out.push_back(fmt::format("<={}", tokens[i + 2]));
      i += 2;
      continue;
    }
    if (token == "-") return std::unexpected(fail(whole, "misplaced `-`"));
    if (starts_with_operator_char(token)) {
      if (!pending.empty()) return std::unexpected(fail(whole, "two operators in a row"));
      out.emplace_back(token);
    } else if (!pending.empty()) {
      out.push_back(fmt::format("{}{}", pending, token));
      pending = {};
    } else if (token[0] >= '0' && token[0] <= '9') {
      out.push_back(fmt::format("={}", token));
    } else {
      out.emplace_back(token);
    }
  }
  if (!pending.empty()) return std::unexpected(fail(whole, "operator without a version"));
  return out;
}

}  // namespace

std::expected<VersionRange, GrammarError> parse_version_range(std::string_view text) {
  if (text.size() > kMaxRangeBytes) return std::unexpected(GrammarError{"version range is longer than 256 characters"});
  VersionRange range;
  for (auto alternative : split_alternatives(text)) {
    auto comparators = alternative_comparators(alternative, text);
    if (!comparators) return std::unexpected(comparators.error());
    std::string joined = comparators->empty() ? std::string("*") : fmt::format("{}", fmt::join(*comparators, ", "));
    auto req = platform::SemverRequirement::parse(joined);
    if (!req)
      return std::unexpected(GrammarError{fmt::format("`{}` is not a valid semver range: {}", text, req.error().message())});
    range.alternatives.push_back(std::move(*req));
  }
  range.text = std::string(platform::trim(text));
  return range;
}

VersionRange any_version_requirement() { return VersionRange{"*", {platform::SemverRequirement{}}}; }

VersionRange exact_version_requirement(const platform::Version& version) {
  platform::SemverComparator c;
  c.op = platform::SemverOp::exact;
  c.major = version.major;
  c.minor = version.minor;
  c.patch = version.patch;
  c.pre_release = version.pre_release;
  return VersionRange{fmt::format("={}", version.to_string()), {platform::SemverRequirement{{c}}}};
}

bool requirement_matches(const VersionRange& range, const platform::Version& version) {
  for (const auto& alternative : range.alternatives) {
    if (alternative.matches(version)) return true;
  }
  return false;
}

}  // namespace qv::manifest
