#include "qv/core_types/library/solve_failure.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace qv::core_types {
namespace {

std::string mod_version_text(const SolveModVersion& v) { return fmt::format("{} {}", v.ref, v.version.to_string()); }

std::string requester_text(const SolveRequester& requester) {
  if (const auto* mod = std::get_if<SolveModVersion>(&requester)) return mod_version_text(*mod);
  return "Your selection";
}

std::string candidate_list(const manifest::DependencyId& needed, const std::vector<SolveModVersion>& candidates) {
  std::string out;
  const std::size_t shown = std::min(candidates.size(), kShownSolveCandidates);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) out += ", ";
    const auto& c = candidates[i];
    const bool same_mod = needed.kind == manifest::DependencyKind::Mod && needed.mod == c.ref;
    out += same_mod ? c.version.to_string() : mod_version_text(c);
  }
  if (candidates.size() > kShownSolveCandidates) {
    out += fmt::format(" and {} more", candidates.size() - kShownSolveCandidates);
  }
  return out;
}

std::string reason_text(const SolveReason& reason) {
  if (const auto* mod = std::get_if<SolveModVersion>(&reason.requester)) {
    return fmt::format("{} {} needs {}", mod->ref, mod->version.to_string(), requirement_text(reason.requirement));
  }
  return fmt::format("you asked for {}", requirement_text(reason.requirement));
}

struct FailureText {
  std::string operator()(const solve_failure::Unavailable& f) const {
    if (f.needed.kind == manifest::DependencyKind::Loader) {
      return fmt::format("{} needs {}, but no available mod provides it.", requester_text(f.requester),
                         describe_loader_dependency(f.needed));
    }
    return fmt::format("{} needs {}, but it is neither installed nor available on the platform.",
                       requester_text(f.requester), f.needed.to_string());
  }
  std::string operator()(const solve_failure::NoMatchingVersion& f) const {
    return fmt::format("{} needs {} ({}), but the available versions don't match: {}.", requester_text(f.requester),
                       describe_loader_dependency(f.needed), requirement_text(f.requirement),
                       candidate_list(f.needed, f.candidates));
  }
  std::string operator()(const solve_failure::VersionClash& f) const {
    std::string out = fmt::format("{} needs {} ({}), but {} {} would be used", requester_text(f.requester),
                                  describe_loader_dependency(f.needed), requirement_text(f.requirement), f.chosen.ref,
                                  f.chosen.version.to_string());
    if (f.reasons.empty()) return out + ".";
    out += " because ";
    for (std::size_t i = 0; i < f.reasons.size(); ++i) {
      if (i > 0) out += " and ";
      out += reason_text(f.reasons[i]);
    }
    return out + ".";
  }
  std::string operator()(const solve_failure::Incompatible& f) const {
    std::string out = fmt::format("{} can't be used together with {}", mod_version_text(f.first),
                                  mod_version_text(f.second));
    return f.reason ? out + ": " + *f.reason : out + ".";
  }
  std::string operator()(const solve_failure::Pinned& f) const {
    return fmt::format("{} needs {} ({}), but you pinned it to {}. Unpin it to continue.",
                       requester_text(f.requester), f.mod, requirement_text(f.requirement), f.pinned.to_string());
  }
  std::string operator()(const solve_failure::TooComplex&) const {
    return "The dependency graph is too complex to resolve automatically.";
  }
};

}  // namespace

std::string requirement_text(const manifest::VersionRange& range) {
  const bool any = std::any_of(range.alternatives.begin(), range.alternatives.end(),
                               [](const platform::SemverRequirement& alt) { return alt.comparators.empty(); });
  return any ? std::string("any version") : fmt::format("version {}", range.text);
}

std::string format_solver_failure(const SolveFailure& failure) { return std::visit(FailureText{}, failure); }

std::string describe_loader_dependency(const manifest::DependencyId& needed) {
  if (needed.kind == manifest::DependencyKind::Loader) return fmt::format("the loader \"{}\"", needed.name);
  return needed.to_string();
}

}  // namespace qv::core_types
