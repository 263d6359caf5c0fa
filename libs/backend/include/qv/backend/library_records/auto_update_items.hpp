#pragma once
// The mods of an automatic-update report as the UI receives them. The record is the core's
// (stored under "autoUpdates.report"); the UI answer writes it compactly.

#include <string>
#include <string_view>
#include <vector>

#include "qv/core_types/update_records.hpp"
#include "qv/manifest/json_text_sink.hpp"

namespace qv::backend {

using core_types::AutoUpdateItem;

// `"key":[{"ref":…,"name":…,"from":…,"to":…,"reason":…},…]` with "reason" only when set.
void write_auto_update_items_field(manifest::JsonTextObject& object, std::string_view key,
                                   const std::vector<AutoUpdateItem>& items);

}  // namespace qv::backend
