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
  const json::Value value = json::Object{{"wizardId", session.wizard_id},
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

WizardPreview wizard_preview_record(const core::WizardPreview& preview) {
  auto target = [](manifest::InstallRoot root, std::string_view path) {
    return fmt::format("{}:/{}", manifest::install_root_name(root), path);
  };
  WizardPreview out;
  out.kind = std::string(manifest::name_of(preview.kind));
  out.has_code = preview.has_code;
  for (const auto& e : preview.entries) out.files.push_back({e.source, target(e.root, e.target)});
  for (const auto& o : preview.overlaps) out.overlaps.push_back({target(o.root, o.target), o.earlier_source, o.later_source});
  out.unplaced = preview.unplaced;
  out.problem = preview.problem;
  return out;
}

std::string wizard_preview_to_json(const WizardPreview& preview) {
  using manifest::JsonTextObject;
  std::string out;
  JsonTextObject object(out);
  manifest::manifest_json_write_string_field(object, "kind", preview.kind);
  manifest::manifest_json_write_bool_field(object, "hasCode", preview.has_code);
  manifest::manifest_json_write_field_key(object, "files");
  out += ':';
  core_types::ui_json_write_list(preview.files, out, [](const WizardLanding& file, std::string& text) {
    JsonTextObject entry(text);
    manifest::manifest_json_write_string_field(entry, "source", file.source);
    manifest::manifest_json_write_string_field(entry, "target", file.target);
    entry.close();
  });
  manifest::manifest_json_write_field_key(object, "overlaps");
  out += ':';
  core_types::ui_json_write_list(preview.overlaps, out, [](const WizardOverlap& overlap, std::string& text) {
    JsonTextObject entry(text);
    manifest::manifest_json_write_string_field(entry, "target", overlap.target);
    manifest::manifest_json_write_string_field(entry, "earlier", overlap.earlier);
    manifest::manifest_json_write_string_field(entry, "later", overlap.later);
    entry.close();
  });
  manifest::manifest_json_write_string_list_field(object, "unplaced", preview.unplaced);
  manifest::manifest_json_write_nullable_field(object, "problem", preview.problem);
  object.close();
  return out;
}

}  // namespace qv::backend
