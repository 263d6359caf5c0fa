#pragma once
// A plain archive waiting to be mapped by hand in the install wizard.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "qv/archive/legacy.hpp"
#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/library_records/install_plan_records.hpp"
#include "qv/backend/install/root_mapping.hpp"

namespace qv::core {
struct WizardSession;
}

namespace qv::backend {

struct WizardSession {
  std::string wizard_id;
  std::string file_name;
  std::vector<ArchiveTreeNode> tree;
  std::vector<archive::RootMapping> proposed;
  std::vector<std::string> roots;
  friend bool operator==(const WizardSession&, const WizardSession&) = default;
};

// The core's session written as a JSON value and read back as the page's record; a misfit is
// INTERNAL "unexpected data shape: {}".
std::expected<WizardSession, AppError> reshape_wizard_session(const core::WizardSession& session);

// {"wizardId","fileName","tree":[{"path","isDir","size"}],"proposed":[{"from","to"}],"roots":[…]}
std::string wizard_session_to_json(const WizardSession& session);

}  // namespace qv::backend

namespace qv::backend {

// The target roots the install wizard offers, as prefixes: "game:/", "mods:/", "scripts:/",
// "plugins:/", "documents:/" ("launcher" is not offered).
std::vector<std::string> target_root_prefixes();

}  // namespace qv::backend

template <>
struct qv::json::Record<qv::backend::WizardSession> {
  using R = qv::backend::WizardSession;
  static constexpr std::string_view name = "WizardSession";
  static constexpr auto fields = std::tuple{
      json::field("wizardId", &R::wizard_id),
      json::field("fileName", &R::file_name),
      json::field("tree", &R::tree, json::required),
      json::field("proposed", &R::proposed, json::required),
      json::field("roots", &R::roots, json::required),
  };
};
