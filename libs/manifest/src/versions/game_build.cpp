#include "qv/manifest/versions/game_build.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "qv/manifest/versions/range_tokens.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::manifest {
namespace {

using Components = std::vector<std::uint32_t>;

std::uint32_t at(std::span<const std::uint32_t> c, std::size_t i) { return i < c.size() ? c[i] : 0; }

// Compare over the positions of `r` only; the first difference decides.
std::strong_ordering prefix_order(const Components& b, const Components& r) {
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (auto o = at(b, i) <=> r[i]; o != 0) return o;
  }
  return std::strong_ordering::equal;
}

std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    auto dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

GrammarError error(std::string message) { return GrammarError{std::move(message)}; }

}  // namespace

std::string BuildVersion::to_string() const { return fmt::format("{}", fmt::join(components_, ".")); }

std::strong_ordering compare_build_components(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b) {
  const std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto o = at(a, i) <=> at(b, i); o != 0) return o;
  }
  return std::strong_ordering::equal;
}

std::strong_ordering compare_build_versions(const BuildVersion& a, const BuildVersion& b) {
  return compare_build_components(a.components(), b.components());
}

bool operator==(const BuildVersion& a, const BuildVersion& b) { return compare_build_versions(a, b) == 0; }

std::strong_ordering operator<=>(const BuildVersion& a, const BuildVersion& b) { return compare_build_versions(a, b); }

bool build_versions_equal(const BuildVersion& a, const BuildVersion& b) { return a == b; }

std::expected<BuildVersion, GrammarError> build_version_from_parts(std::vector<std::uint32_t> components) {
  if (components.empty()) return std::unexpected(error("a build version needs at least one component"));
  if (components.size() > kMaxBuildComponents)
    return std::unexpected(error(fmt::format("a build version has at most {} components", kMaxBuildComponents)));
  BuildVersion v;
  v.components_ = std::move(components);
  return v;
}

std::expected<std::uint32_t, GrammarError> parse_build_component(std::string_view piece) {
  bool digits = !piece.empty() && piece.size() <= 10 &&
                std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) return std::unexpected(error(fmt::format("`{}` is not a numeric version component", piece)));
  std::uint64_t value = 0;
  for (char c : piece) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  if (value > UINT32_MAX) return std::unexpected(error(fmt::format("version component `{}` is too large", piece)));
  return static_cast<std::uint32_t>(value);
}

std::expected<BuildVersion, GrammarError> parse_build_version(std::string_view text) {
  if (text.empty()) return std::unexpected(error("build version is empty"));
  Components components;
  for (auto piece : split_dots(text)) {
    auto c = parse_build_component(piece);
    if (!c) return std::unexpected(c.error());
    components.push_back(*c);
  }
  return build_version_from_parts(std::move(components));
}

std::expected<BuildPattern, GrammarError> parse_build_pattern(std::string_view operand) {
  BuildPattern pattern;
  for (auto piece : split_dots(operand)) {
    if (piece == "*" || piece == "x" || piece == "X") {
      pattern.wildcard = true;
      continue;
    }
    if (pattern.wildcard)
      return std::unexpected(error(fmt::format("`{}`: wildcards are only allowed at the end of a version", operand)));
    auto c = parse_build_component(piece);
    if (!c) return std::unexpected(c.error());
    pattern.components.push_back(*c);
  }
  if (pattern.components.size() > kMaxBuildComponents)
    return std::unexpected(error(fmt::format("`{}` has more than {} components", operand, kMaxBuildComponents)));
  return pattern;
}

bool BuildComparator::matches(const Components& b) const {
  switch (kind) {
    case Kind::Any: return true;
    case Kind::Exact: return prefix_order(b, components) == 0;
    case Kind::Greater: return prefix_order(b, components) > 0;
    case Kind::GreaterOrEqual: return compare_build_components(b, components) >= 0;
    case Kind::Less: return compare_build_components(b, components) < 0;
    case Kind::LessOrEqual: return prefix_order(b, components) <= 0;
    case Kind::Compatible: {
      for (std::size_t i = 0; i < prefix && i < components.size(); ++i) {
        if (at(b, i) != components[i]) return false;
      }
      return compare_build_components(b, components) >= 0;
    }
  }
  return false;
}

namespace {

using BuildKind = BuildComparator::Kind;

std::expected<BuildComparator, GrammarError> single_item(std::string_view item) {
  std::string_view op;
  if (item.starts_with("<=") || item.starts_with(">=")) {
    op = item.substr(0, 2);
  } else if (!item.empty() && std::string_view("<=>^~").find(item[0]) != std::string_view::npos) {
    op = item.substr(0, 1);
  }
  auto operand = item.substr(op.size());
  if (!op.empty() && operand.empty())
    return std::unexpected(error(fmt::format("`{}`: operator without a version", item)));
  auto pattern = parse_build_pattern(operand);
  if (!pattern) return std::unexpected(pattern.error());
  auto& v = pattern->components;
  auto k = v.size();
  if (k == 0) {
    if (op == ">" || op == "<") return std::unexpected(error(fmt::format("`{}` can never match", item)));
    return BuildComparator{};
  }
  if (op.empty() || op == "=") return BuildComparator{BuildKind::Exact, v, 0};
  if (op == ">") return BuildComparator{BuildKind::Greater, v, 0};
  if (op == ">=") return BuildComparator{BuildKind::GreaterOrEqual, v, 0};
  if (op == "<") return BuildComparator{BuildKind::Less, v, 0};
  if (op == "<=") return BuildComparator{BuildKind::LessOrEqual, v, 0};
  if (op == "~") {
    if (k < 3 || pattern->wildcard) return BuildComparator{BuildKind::Exact, v, 0};
    return BuildComparator{BuildKind::Compatible, v, k - 1};
  }
  // "^": equal up to the first non-zero component.
  std::size_t p = k;
  for (std::size_t i = 0; i < k; ++i) {
    if (v[i] != 0) {
      p = i + 1;
      break;
    }
  }
  return BuildComparator{BuildKind::Compatible, v, p};
}

}  // namespace

std::expected<BuildRequirement, GrammarError> parse_build_requirement(std::string_view text) {
  if (text.size() > kMaxBuildRangeBytes) return std::unexpected(error("build range is longer than 256 characters"));
  auto fail = [&](std::string_view what) { return std::unexpected(error(fmt::format("`{}`: {}", text, what))); };
  BuildRequirement requirement;
  for (auto alternative : split_alternatives(text)) {
    // Join each lone operator with the token after it.
    std::vector<std::string> items;
    std::string_view held;
    for (auto token : split_white_space(alternative)) {
      if (is_range_operator(token)) {
        if (!held.empty()) return fail("two operators in a row");
        held = token;
      } else if (!held.empty()) {
        items.push_back(fmt::format("{}{}", held, token));
        held = {};
      } else {
        items.emplace_back(token);
      }
    }
    if (!held.empty()) return fail("operator without a version");

    std::vector<BuildComparator> comparators;
    for (std::size_t i = 0; i < items.size();) {
      if (i + 1 < items.size() && items[i + 1] == "-") {
        if (i + 2 >= items.size()) return fail("incomplete hyphen range");
        auto lower = parse_build_pattern(items[i]);
        if (!lower) return std::unexpected(lower.error());
        auto upper = parse_build_pattern(items[i + 2]);
        if (!upper) return std::unexpected(upper.error());
        if (lower->components.empty() || upper->components.empty()) return fail("hyphen ranges need two versions");
        comparators.push_back({BuildKind::GreaterOrEqual, lower->components, 0});
        comparators.push_back({BuildKind::LessOrEqual, upper->components, 0});
        i += 3;
        continue;
      }
      if (items[i] == "-") return fail("misplaced `-`");
      auto comparator = single_item(items[i]);
      if (!comparator) return std::unexpected(comparator.error());
      comparators.push_back(std::move(*comparator));
      i += 1;
    }
    if (comparators.empty()) comparators.push_back(BuildComparator{});
    requirement.alternatives.push_back(std::move(comparators));
  }
  requirement.text = std::string(platform::trim(text));
  return requirement;
}

bool build_requirement_matches(const BuildRequirement& requirement, const BuildVersion& build) {
  for (const auto& alternative : requirement.alternatives) {
    bool all = std::all_of(alternative.begin(), alternative.end(),
                           [&](const BuildComparator& c) { return c.matches(build.components()); });
    if (all) return true;
  }
  return false;
}

std::string GameBuilds::to_string() const {
  if (auto* r = range()) return r->text;
  std::string out;
  for (const auto& v : *list()) {
    if (!out.empty()) out += " || ";
    out += v.to_string();
  }
  return out;
}

namespace {

// The two forms `from_raw` reads: a requirement text, and a list of build texts.
std::expected<GameBuilds, GrammarError> game_builds_from_text(std::string_view text) {
  auto requirement = parse_build_requirement(text);
  if (!requirement) return std::unexpected(requirement.error());
  return GameBuilds{std::move(*requirement)};
}

std::expected<GameBuilds, GrammarError> game_builds_from_list(const std::vector<std::string>& texts) {
  std::vector<BuildVersion> builds;
  builds.reserve(texts.size());
  for (const auto& text : texts) {
    auto v = parse_build_version(text);
    if (!v) return std::unexpected(v.error());
    builds.push_back(std::move(*v));
  }
  return GameBuilds{std::move(builds)};
}

}  // namespace

std::expected<GameBuilds, GrammarError> GameBuilds::from_raw(const Raw& raw) {
  if (const auto* text = std::get_if<std::string>(&raw)) return game_builds_from_text(*text);
  return game_builds_from_list(std::get<std::vector<std::string>>(raw));
}

bool builds_match(const GameBuilds& builds, const BuildVersion& build) {
  if (auto* r = builds.range()) return build_requirement_matches(*r, build);
  for (const auto& v : *builds.list()) {
    if (prefix_order(build.components(), v.components()) == 0) return true;
  }
  return false;
}

bool GameBuilds::matches(const BuildVersion& build) const { return builds_match(*this, build); }

}  // namespace qv::manifest
