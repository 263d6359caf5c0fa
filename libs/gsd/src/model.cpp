#include "qv/gsd/model.hpp"

namespace qv::gsd::model {

std::string_view build_status_name(GsdBuildStatus status) {
  switch (status) {
    case GsdBuildStatus::Supported: return "supported";
    case GsdBuildStatus::Unknown: return "unknown";
    case GsdBuildStatus::Deprecated: return "deprecated";
    case GsdBuildStatus::Prerelease: return "prerelease";
  }
  return "unknown";
}

bool same_build_version(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  auto significant = [](const std::vector<std::uint32_t>& v) {
    std::size_t n = v.size();
    while (n > 0 && v[n - 1] == 0) --n;
    return n;
  };
  const std::size_t na = significant(a);
  const std::size_t nb = significant(b);
  return na == nb && std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(na), b.begin());
}

Gsd resolve_definition_for_build(const Gsd& view, const std::optional<std::vector<std::uint32_t>>& build) {
  Gsd copy = view;
  if (!build) return copy;
  for (const auto& b : view.builds) {
    if (same_build_version(b.version, *build)) {
      for (const auto& [name, root] : b.roots) copy.roots.insert_or_assign(name, root);
      break;
    }
  }
  return copy;
}

}  // namespace qv::gsd::model
