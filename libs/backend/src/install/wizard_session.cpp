#include "qv/backend/install/wizard_session.hpp"

#include <fmt/format.h>

#include "qv/backend/studio/studio_records.hpp"
#include "qv/core/install/install_service.hpp"
#include "qv/core_types/common/ui_json.hpp"
#include "qv/manifest/writers/json_text_sink.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::backend {

std::vector<std::string> target_root_prefixes() { return {"game:/", "mods:/", "scripts:/", "plugins:/", "documents:/"}; }

std::expected<WizardSession, AppError> reshape_wizard_session(const core::WizardSession& session) {
  json::Array tree;
  tree.reserve(session.tree.size());
  for (const auto& node : session.tree) {
    tree.emplace_back(json::Object{{"path", node.path}, {"isDir", node.is_dir}, {"size", node.size}});
  }
  json::Array proposed;
  proposed.reserve(session.proposed.size());
  for (const auto& mapping : session.proposed) proposed.emplace_back(json::Object{{"from", mapping.from}, {"to", mapping.to}});
  json::Array roots;
  roots.reserve(session.roots.size());
  for (const auto& root : session.roots) roots.emplace_back(root);
  const json::JsonValue value = json::Object{{"wizardId", session.wizard_id},
                                         {"fileName", session.file_name},
                                         {"tree", std::move(tree)},
                                         {"proposed", std::move(proposed)},
                                         {"roots", std::move(roots)}};
  return reshape<WizardSession>(value);
}

std::string wizard_session_to_json(const WizardSession& session) {
  using manifest::JsonTextObject;
  std::string out;
  JsonTextObject object(out);
  manifest::manifest_json_write_string_field(object, "wizardId", session.wizard_id);
  manifest::manifest_json_write_string_field(object, "fileName", session.file_name);
  manifest::manifest_json_write_field_key(object, "tree");
  out += ':';
  core_types::ui_json_write_list(session.tree, out, [](const ArchiveTreeNode& node, std::string& text) {
    JsonTextObject entry(text);
    manifest::manifest_json_write_string_field(entry, "path", node.path);
    manifest::manifest_json_write_bool_field(entry, "isDir", node.is_dir);
    core_types::write_json_u64_field(entry, "size", node.size);
    entry.close();
  });
  manifest::manifest_json_write_field_key(object, "proposed");
  out += ':';
  core_types::ui_json_write_list(session.proposed, out, [](const archive::RootMapping& mapping, std::string& text) {
    JsonTextObject entry(text);
    manifest::manifest_json_write_string_field(entry, "from", mapping.from);
    manifest::manifest_json_write_string_field(entry, "to", mapping.to);
    entry.close();
  });
  manifest::manifest_json_write_field_key(object, "roots");
  out += ':';
  core_types::ui_json_write_list(session.roots, out, [](const std::string& root, std::string& text) { json::write_string(root, text); });
  object.close();
  return out;
}

}  // namespace qv::backend
