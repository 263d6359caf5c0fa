#pragma once
// The checks and the merge of a settings change, shared by the real and the demo settings
// operations.
#include <expected>

#include "qv/backend/app_error.hpp"
#include "qv/backend/settings.hpp"
#include "qv/backend/settings_patch.hpp"

namespace qv::backend {

// The settings with the patch's keys applied, or VALIDATION (no details) naming the first refused
// key, tested in this order: language (trimmed, 1 to 16 ASCII letters, digits or "-"; stored
// trimmed), downloadConcurrency (1 to 8), the two bandwidth limits (none, or 64 to 10,485,760
// KiB/s) and keepPreviousVersions (0 to 5). Absent keys keep their value; the switches and the
// theme, mod-update mode and app channel replace it unchecked.
std::expected<Settings, AppError> apply_settings_patch(Settings settings, const SettingsPatch& patch);

}  // namespace qv::backend
