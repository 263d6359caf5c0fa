#pragma once
// Asking the web service which installed mods of a game install have newer versions, and keeping
// the answer in the install's setting "updates.{install id}".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/core/core_ports.hpp"
#include "qv/core/install/install_context.hpp"
#include "qv/core/session/platform_api.hpp"
#include "qv/core/updates/update_check_request.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/library/library_enums.hpp"
#include "qv/core_types/library/library_repo.hpp"
#include "qv/core_types/web/update_records.hpp"
#include "qv/manifest/versions/game_build.hpp"
#include "qv/manifest/versions/mod_ref.hpp"
#include "qv/platform/semver.hpp"

namespace qv::core {

using namespace qv::core_types;

// The service is asked about at most this many mods at once.
inline constexpr std::size_t kUpdateCheckChunk = 1000;

// The policy sent for a mod: auto when the mod follows the user's choice (notify) and the
// automatic-update mode is auto; notify for a mod set to never (the service still reports its
// updates, they are only never applied); otherwise the mod's own policy.
UpdatePolicy effective_update_policy(UpdatePolicy policy, AutoUpdateMode mode);

// A walk over the context's mods in the repository's order; the context must outlive it.
struct UpdatePlanItemWalk {
  UpdatePlanItemWalk(const InstallContext& context, AutoUpdateMode mode) : context(&context), mode(mode) {}
  const InstallContext* context;
  AutoUpdateMode mode;
  std::size_t position = 0;
};

// The next platform mod to ask the service about: its reference, its current installed version
// (`current_installed_version`) and its policy under the walk's mode (notify counts as auto while
// the mode is auto; the other stored policies stand, never too: the request then sends that one as
// notify, by effective_update_policy). Local mods and mods without an installed version are passed
// over; none at the end.
std::optional<UpdateCheckMod> next_update_plan_item(UpdatePlanItemWalk& walk);

struct UpdateCheckOutcome {
  std::vector<UpdateCandidate> candidates;  // as stored: newer versions only, one per mod, by owner and slug
  bool stored = false;                      // the setting was written (it held something else)
};

// Asks for updates of the context's platform mods (local mods and mods without an installed
// version are left out), each with its current installed version (`current_installed_version`)
// and its effective policy under `mode`, in chunks of at most 1,000 and for the channel release.
// Keeps the candidates whose offered version is newer than the one sent, the first one received
// per mod, sorted by owner and slug, and stores them under "updates.{install id}" unless the
// setting already holds the same; when it was written, ModsChanged names the install and the mods
// of the stored candidates, in stored order. A failed call stores nothing.
CoreResult<UpdateCheckOutcome> check_mod_updates(const CorePorts& ports, const InstallContext& context,
                                                 AutoUpdateMode mode);

}  // namespace qv::core
