#include "qv/core/updates/mod_rollback.hpp"

#include <fmt/format.h>

#include "qv/core/install/install_context.hpp"
#include "qv/core/library/library_bodies.hpp"
#include "qv/core/library/library_service.hpp"
#include "qv/core/updates/update_service.hpp"

namespace qv::core {

CoreResult<StoredVersion> rollback_mod_version(const CorePorts& ports, const std::string& install_id,
                                               const manifest::RefParts& mod_ref) {
  auto definition = ports.gsd->definition_for(kGameId);
  if (!definition) return std::unexpected(definition.error());
  auto context = load_install_context(*ports.repo, install_id, *definition);
  if (!context) return std::unexpected(context.error());

  const StoredVersion* current = current_installed_version(*context, mod_ref);
  if (current == nullptr) return std::unexpected(CoreError::not_found("Mod", mod_ref.to_string()));
  const StoredVersion* target = nullptr;
  for (const auto& v : context->versions.at(mod_ref)) {
    if (v.version < current->version && (target == nullptr || target->version < v.version)) target = &v;
  }
  if (target == nullptr) {
    return std::unexpected(CoreError::conflict(
        fmt::format("No earlier version of {} is kept on this computer.", mod_ref.to_string())));
  }

  const platform::TimePoint now = ports.clock->now();
  if (auto moved = rollback_mod_version(*ports.repo, install_id, mod_ref, current->id, target->id,
                                        target->manifest.options, now);
      !moved) {
    return std::unexpected(moved.error());
  }

  // Then the mod is pinned to that version the way the mod pin command pins it: every profile of
  // the install that names another version of the mod moves to it, the mod record is pinned and
  // the change is announced.
  if (auto pinned = LibraryService(ports).pin_mod_version(install_id, mod_ref, target->version); !pinned) {
    return std::unexpected(pinned.error());
  }
  return *target;
}

}  // namespace qv::core
