#pragma once
// Identifying the game build of every install again, after the game support definition changed.
// Blocking library and file work: call both on the blocking pool. In recovery mode neither does
// anything.
#include "qv/backend/real_backend/real_backend.hpp"

namespace qv::backend {

// After a new definition revision (the refresh loop's build check, `check_install_builds`): every
// install in list order, each failure ignored silently (an unreadable install list counts as
// none). A changed build announces itself.
void recheck_install_builds_blocking(const RealBackend& backend);

// After a switch of the definition channel: the same check, a failure logged as "build check after
// a GSD switch failed: {}" with the field `install`, and every install announced to the page as
// changed (no references) whatever its check gave.
void recheck_builds_after_channel_switch_blocking(const RealBackend& backend);

}  // namespace qv::backend
