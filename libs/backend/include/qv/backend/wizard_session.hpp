#pragma once
// A plain archive waiting to be mapped by hand in the install wizard.
#include <string>
#include <vector>
#include "qv/archive/legacy.hpp"
#include "qv/backend/library_records/install_plan_records.hpp"

namespace qv::backend {

struct WizardSession {
  std::string wizard_id;
  std::string file_name;
  std::vector<ArchiveTreeNode> tree;
  std::vector<archive::RootMapping> proposed;
  std::vector<std::string> roots;
};

}  // namespace qv::backend

namespace qv::backend {

// The target roots the install wizard offers, as prefixes: "game:/", "mods:/", "scripts:/",
// "plugins:/", "documents:/" ("launcher" is not offered).
std::vector<std::string> target_root_prefixes();

}  // namespace qv::backend
