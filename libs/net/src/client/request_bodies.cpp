#include "qv/net/client/request_bodies.hpp"

#include "qv/platform/json/write.hpp"

namespace qv::net {

std::string& ObjectWriter::key(std::string_view key) {
  if (!first_) out_.push_back(',');
  first_ = false;
  json::write_string(key, out_);
  out_.push_back(':');
  return out_;
}

void write_game_build_field(ObjectWriter& w, const std::optional<manifest::BuildVersion>& build) {
  auto& out = w.key("gameBuild");
  if (build) {
    json::write_string(build->to_string(), out);
  } else {
    out += "null";
  }
}

void write_channel_field(ObjectWriter& w, core::RequestChannel channel) {
  json::write_string(channel == core::RequestChannel::Beta ? "beta" : "release", w.key("channel"));
}

void write_ref_field(ObjectWriter& w, const manifest::RefParts& ref) {
  json::write_string(ref.to_string(), w.key("ref"));
}

void write_version_field(ObjectWriter& w, const platform::Version& version) {
  json::write_string(version.to_string(), w.key("version"));
}

void write_json_text_field(ObjectWriter& w, std::string_view key, std::string_view text) {
  json::write_string(text, w.key(key));
}

void write_confirm_age_field(ObjectWriter& w, bool confirmed) { w.key("confirmAge") += confirmed ? "true" : "false"; }

std::string_view update_check_policy_text(core::UpdateCheckPolicy policy) {
  switch (policy) {
    case core::UpdateCheckPolicy::Auto: return "auto";
    case core::UpdateCheckPolicy::Notify: return "notify";
    case core::UpdateCheckPolicy::Pinned: return "pinned";
    case core::UpdateCheckPolicy::Never: return "never";
  }
  return "notify";
}

namespace {

// "[" elements separated by commas "]".
template <class T, class Write>
void write_list(std::string& out, const std::vector<T>& items, Write&& write) {
  out.push_back('[');
  bool first = true;
  for (const auto& item : items) {
    if (!first) out.push_back(',');
    first = false;
    write(item);
  }
  out.push_back(']');
}

}  // namespace

std::string resolve_request_body(const core::ResolveRequest& request) {
  std::string out;
  ObjectWriter body(out);
  write_game_build_field(body, request.game_build);
  write_channel_field(body, request.channel);
  write_list(body.key("requirements"), request.requirements, [&](const core_types::ModRequirement& requirement) {
    ObjectWriter item(out);
    write_ref_field(item, requirement.mod_ref);
    write_json_text_field(item, "range", requirement.range.text);
    item.finish();
  });
  write_list(body.key("installed"), request.installed, [&](const core::InstalledVersion& installed) {
    ObjectWriter item(out);
    write_ref_field(item, installed.mod_ref);
    write_version_field(item, installed.version);
    item.finish();
  });
  body.finish();
  return out;
}

std::string update_check_request_body(const core::UpdateCheckRequest& request) {
  std::string out;
  ObjectWriter body(out);
  write_game_build_field(body, request.game_build);
  write_channel_field(body, request.channel);
  write_list(body.key("mods"), request.mods, [&](const core::UpdateCheckMod& mod) {
    ObjectWriter item(out);
    write_ref_field(item, mod.mod_ref);
    write_version_field(item, mod.version);
    write_json_text_field(item, "policy", update_check_policy_text(mod.policy));
    item.finish();
  });
  body.finish();
  return out;
}

std::string loader_resolve_body(std::string_view loader_id, const std::optional<manifest::BuildVersion>& game_build) {
  // A free JSON value: its members stand in ascending key order.
  json::Object requirement;
  requirement.insert_or_assign("range", "*");
  requirement.insert_or_assign("ref", "loader:" + std::string(loader_id));
  json::Object body;
  body.insert_or_assign("channel", "release");
  body.insert_or_assign("gameBuild", game_build ? json::JsonValue(game_build->to_string()) : json::JsonValue(nullptr));
  body.insert_or_assign("installed", json::Array{});
  body.insert_or_assign("requirements", json::array(std::move(requirement)));
  return json::to_compact(body);
}

}  // namespace qv::net
