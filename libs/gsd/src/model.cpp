#include "qv/gsd/model.hpp"

#include "qv/core_types/library/build_identity.hpp"

namespace qv::gsd::model {

Gsd resolve_definition_for_build(const Gsd& view, const std::optional<std::vector<std::uint32_t>>& build) {
  Gsd copy = view;
  if (!build) return copy;
  for (const auto& b : view.builds) {
    if (core_types::build_parts_equal(b.version, *build)) {
      for (const auto& [name, root] : b.roots) copy.roots.insert_or_assign(name, root);
      break;
    }
  }
  return copy;
}

}  // namespace qv::gsd::model
