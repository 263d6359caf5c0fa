#pragma once
// The web interface compiled into the program (target qv::shell_ui_assets).
#include "qv/shell_core/asset_table.hpp"

namespace qv::shell_core {

AssetTable embedded_asset_table();

}  // namespace qv::shell_core
