#include "qv/commands/reply_writers.hpp"

#include <cmath>

#include "qv/backend/account/auth_user_json.hpp"
#include "qv/backend/games/launch_method_json.hpp"
#include "qv/backend/library_records/library_answers.hpp"
#include "qv/backend/shared/issue_severity_json.hpp"
#include "qv/backend/shared/value_writers.hpp"
#include "qv/backend/studio/studio_package_plan.hpp"
#include "qv/backend/studio/studio_package_records.hpp"
#include "qv/backend/studio/studio_record_writers.hpp"
#include "qv/core_types/common/ui_json.hpp"
#include "qv/manifest/writers/stored_records.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::commands {
namespace {

using manifest::JsonTextObject;

void write_key(JsonTextObject& o, std::string_view key) { core_types::write_json_key(o, key); }

void write_text(JsonTextObject& o, std::string_view key, std::string_view value) {
  manifest::manifest_json_write_string_field(o, key, value);
}

void write_nullable_u32(JsonTextObject& o, std::string_view key, const std::optional<std::uint32_t>& value) {
  backend::write_nullable_u32_field(o, key, value);
}

}  // namespace

std::string settings_to_json(const backend::Settings& s) {
  std::string out;
  JsonTextObject o(out);
  write_text(o, "theme", json::name_of(s.theme));
  manifest::manifest_json_write_bool_field(o, "reducedTransparency", s.reduced_transparency);
  write_text(o, "language", s.language);
  manifest::manifest_json_write_u32_field(o, "downloadConcurrency", s.download_concurrency);
  write_text(o, "modUpdates", json::name_of(s.mod_updates));
  write_text(o, "appChannel", json::name_of(s.app_channel));
  manifest::manifest_json_write_bool_field(o, "telemetry", s.telemetry);
  manifest::manifest_json_write_bool_field(o, "crashReports", s.crash_reports);
  manifest::manifest_json_write_bool_field(o, "gameCrashReports", s.game_crash_reports);
  manifest::manifest_json_write_bool_field(o, "showNsfw", s.show_nsfw);
  manifest::manifest_json_write_bool_field(o, "unblurNsfwThumbnails", s.unblur_nsfw_thumbnails);
  manifest::manifest_json_write_bool_field(o, "closeToTray", s.close_to_tray);
  manifest::manifest_json_write_bool_field(o, "osNotifications", s.os_notifications);
  write_nullable_u32(o, "downloadBandwidthKbps", s.download_bandwidth_kbps);
  write_nullable_u32(o, "uploadBandwidthKbps", s.upload_bandwidth_kbps);
  manifest::manifest_json_write_u32_field(o, "keepPreviousVersions", s.keep_previous_versions);
  manifest::manifest_json_write_bool_field(o, "autoDeploy", s.auto_deploy);
  o.close();
  return out;
}

std::string auth_state_to_json(const backend::AuthState& state) {
  std::string out;
  JsonTextObject o(out);
  struct Visitor {
    JsonTextObject& o;
    std::string& out;
    void user(const core::AuthUser& u) const {
      write_key(o, "user");
      backend::write_auth_user_text(u, out);
    }
    void operator()(const backend::AuthSignedOut&) const { write_text(o, "state", "signedOut"); }
    void operator()(const backend::AuthSigningIn& s) const {
      write_text(o, "state", "signingIn");
      write_text(o, "method", backend::sign_in_method_name(s.method));
      manifest::manifest_json_write_optional_field(o, "userCode", s.user_code);
      manifest::manifest_json_write_optional_field(o, "verificationUri", s.verification_uri);
    }
    void operator()(const backend::AuthNeedsProfile& s) const {
      write_text(o, "state", "needsProfile");
      user(s.user);
    }
    void operator()(const backend::AuthSignedIn& s) const {
      write_text(o, "state", "signedIn");
      user(s.user);
    }
    void operator()(const backend::AuthOfflineGrace& s) const {
      write_text(o, "state", "offlineGrace");
      user(s.user);
      write_text(o, "until", s.until);
    }
    void operator()(const backend::AuthExpired& s) const {
      write_text(o, "state", "expired");
      if (s.user) {
        user(*s.user);
      } else {
        write_key(o, "user");
        out += "null";
      }
    }
  };
  std::visit(Visitor{o, out}, state.state);
  o.close();
  return out;
}

void write_issues_field(JsonTextObject& object, const std::vector<core::Issue>& issues) {
  write_key(object, "issues");
  core_types::ui_json_write_list(issues, object.out(), [](const core::Issue& issue, std::string& out) {
    JsonTextObject o(out);
    if (issue.code) write_text(o, "code", core_types::issue_code_text(*issue.code));
    backend::write_severity_field(o, issue.severity);
    write_text(o, "message", issue.message);
    o.close();
  });
}

std::string profile_detail_to_json(const backend::ImportedProfile& imported) {
  std::string out;
  backend::write_profile_json(imported.profile, out);
  out.pop_back();  // the profile's closing brace: the missing list follows its members
  out += ",\"missing\":";
  core_types::ui_json_write_list(imported.missing, out, [](const core::MissingMod& mod, std::string& text) {
    JsonTextObject o(text);
    write_text(o, "ref", mod.ref.to_string());
    write_text(o, "version", mod.version.to_string());
    manifest::manifest_json_write_bool_field(o, "enabled", mod.enabled);
    // Only when the code gives the mod option values: the profile import's own record of a missing
    // mod leaves "options" out when there are none, where the reply form would write an empty
    // object; the import's rule is followed (the page reads the key as optional either way).
    if (!mod.options.empty()) {
      write_key(o, "options");
      manifest::write_option_values(text, mod.options);
    }
    o.close();
  });
  out += '}';
  return out;
}

namespace {

void write_nullable_number(JsonTextObject& o, std::string_view key, const std::optional<double>& value) {
  write_key(o, key);
  if (value && std::isfinite(*value)) {
    json::write_double(*value, o.out());
  } else {
    o.out() += "null";
  }
}

void write_string_list(JsonTextObject& o, std::string_view key, const std::vector<std::string>& list) {
  write_key(o, key);
  core_types::ui_json_write_list(list, o.out(), [](const std::string& text, std::string& out) { json::write_string(text, out); });
}

}  // namespace

std::string creator_project_to_json(const backend::StudioProject& p) {
  std::string out;
  JsonTextObject o(out);
  backend::write_studio_project_list_item_fields(o, p);
  backend::write_kind_field(o, p.kind);
  write_string_list(o, "categories", p.categories);
  write_string_list(o, "tags", p.tags);
  write_text(o, "license", p.license);
  manifest::manifest_json_write_optional_field(o, "licenseText", p.license_text);
  manifest::manifest_json_write_bool_field(o, "nsfw", p.nsfw);
  write_key(o, "links");
  backend::write_studio_links(p.links, out);
  write_text(o, "descriptionMd", p.description_md);
  write_key(o, "media");
  backend::write_studio_media_list(p.media, out);
  write_key(o, "versions");
  // Each version as the version record's own writer has it, which leaves "files" out when a
  // version has none; the rule here that no list is ever left out gives way to that record's rule.
  core_types::ui_json_write_list(p.versions, out, backend::StudioVersion::serialize);
  write_text(o, "createdAt", p.created_at);
  o.close();
  return out;
}

std::string load_order_to_json(const backend::LoadOrder& order) {
  std::string out;
  JsonTextObject o(out);
  write_text(o, "profileId", order.profile_id);
  write_key(o, "entries");
  backend::write_load_order_entries(order.entries, out);
  write_key(o, "issues");
  core_types::ui_json_write_list(order.issues, out, [](const backend::LoadOrderIssue& issue, std::string& text) {
    JsonTextObject i(text);
    backend::write_severity_field(i, issue.severity);
    write_text(i, "message", issue.message);
    write_key(i, "refs");
    core_types::ui_json_write_list(issue.refs, text, [](const std::string& ref, std::string& t) { json::write_string(ref, t); });
    i.close();
  });
  o.close();
  return out;
}

std::string install_plan_to_json(const backend::InstallPlan& plan) {
  std::string out;
  JsonTextObject o(out);
  write_text(o, "planId", plan.plan_id);
  write_key(o, "root");
  backend::write_plan_root(plan.root, out);
  write_key(o, "items");
  core_types::ui_json_write_list(plan.items, out, backend::write_install_plan_item);
  core_types::write_json_u64_field(o, "totalBytes", plan.total_bytes);
  backend::write_compat_field(o, plan.compat);
  manifest::manifest_json_write_bool_field(o, "requiresCodeConsent", plan.requires_code_consent);
  backend::write_plan_conflicts_field(o, plan.conflicts);
  write_issues_field(o, plan.issues);
  o.close();
  return out;
}

std::string deploy_preview_to_json(const backend::DeployPreview& preview) {
  std::string out;
  JsonTextObject o(out);
  manifest::manifest_json_write_bool_field(o, "upToDate", preview.up_to_date);
  core_types::write_json_u64_field(o, "add", preview.add);
  core_types::write_json_u64_field(o, "replace", preview.replace);
  core_types::write_json_u64_field(o, "remove", preview.remove);
  write_key(o, "conflicts");
  backend::write_file_conflicts(preview.conflicts, out);
  write_issues_field(o, preview.issues);
  o.close();
  return out;
}

std::string deploy_verify_report_to_json(const backend::DeployVerifyReport& report) {
  std::string out;
  JsonTextObject o(out);
  manifest::manifest_json_write_bool_field(o, "ok", report.ok);
  write_key(o, "changed");
  core_types::ui_json_write_list(report.changed, out, [](const backend::DeployChange& change, std::string& text) {
    JsonTextObject c(text);
    write_text(c, "path", change.path);
    write_text(c, "kind", backend::deploy_change_kind_name(change.kind));
    c.close();
  });
  o.close();
  return out;
}

std::string launch_setup_to_json(const backend::LaunchSetup& setup) {
  std::string out;
  JsonTextObject o(out);
  write_text(o, "installId", setup.install_id);
  backend::LaunchMethod::serialize_optional(o, "method", setup.method);
  manifest::manifest_json_write_nullable_field(o, "program", setup.program);
  write_key(o, "issues");
  core_types::ui_json_write_list(setup.issues, out, [](const backend::LaunchIssue& issue, std::string& text) {
    JsonTextObject i(text);
    write_text(i, "code", json::name_of(issue.code));
    write_text(i, "message", issue.message);
    i.close();
  });
  manifest::manifest_json_write_bool_field(o, "ready", setup.ready);
  manifest::manifest_json_write_bool_field(o, "directLaunch", setup.direct_launch);
  manifest::manifest_json_write_nullable_field(o, "launcherRoot", setup.launcher_root);
  backend::LaunchMethod::serialize_optional(o, "update", setup.update);
  o.close();
  return out;
}

std::string member_to_json(const backend::StudioMember& member) {
  std::string out;
  backend::write_studio_member(member, out);
  return out;
}

std::string package_build_to_json(const backend::PackageBuild& package) {
  std::string out;
  JsonTextObject o(out);
  write_text(o, "path", package.path);
  write_text(o, "sha256", package.sha256);
  core_types::write_json_u64_field(o, "sizeBytes", package.size_bytes);
  manifest::manifest_json_write_u32_field(o, "filesCount", package.files_count);
  write_key(o, "issues");
  backend::PackageIssue::serialize_list(package.issues, out);
  manifest::manifest_json_write_optional_field(o, "version", package.version);
  o.close();
  return out;
}

std::string profile_to_json(const backend::Profile& profile) {
  std::string out;
  backend::write_profile_json(profile, out);
  return out;
}

std::string launcher_config_to_json(const game::LarpConfigView& view) {
  std::string out;
  JsonTextObject o(out);
  write_text(o, "root", view.root);
  manifest::manifest_json_write_nullable_field(o, "gameDirectory", view.game_directory);
  write_text(o, "gameDirectoryRevision", view.game_directory_revision);
  write_key(o, "documents");
  core_types::ui_json_write_list(view.documents, out, [](const game::LarpDocument& document, std::string& text) {
    JsonTextObject d(text);
    write_text(d, "file", game::larp_config_file_text(document.file));
    write_text(d, "path", document.path);
    write_text(d, "revision", document.revision);
    manifest::manifest_json_write_bool_field(d, "exists", document.exists);
    write_key(d, "fields");
    core_types::ui_json_write_list(document.fields, text, [](const game::Field& field, std::string& t) {
      JsonTextObject f(t);
      write_text(f, "file", game::larp_config_file_text(field.file));
      write_text(f, "section", field.section);
      write_text(f, "key", field.key);
      write_text(f, "value", field.value);
      write_string_list(f, "choices", field.choices);
      manifest::manifest_json_write_bool_field(f, "restart", field.restart);
      write_nullable_number(f, "min", field.min);
      write_nullable_number(f, "max", field.max);
      f.close();
    });
    d.close();
  });
  o.close();
  return out;
}

}  // namespace qv::commands
