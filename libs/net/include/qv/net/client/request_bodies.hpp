#pragma once
// The JSON request bodies of the web API, written compactly member by member into one text, and
// the member writers the bodies share.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/core/install/install_plan_records.hpp"
#include "qv/core/install/resolve_request.hpp"
#include "qv/core/updates/update_check_request.hpp"
#include "qv/core_types/web/update_records.hpp"
#include "qv/manifest/versions/game_build.hpp"
#include "qv/manifest/versions/mod_ref.hpp"
#include "qv/platform/semver.hpp"

namespace qv::net {

// One JSON object being written: "{" on creation, finish() closes it. Every member writer puts a
// comma before every member but the first; nothing writes white space.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }
  // Writes the comma (when needed), the key and the colon; the caller writes the value.
  std::string& key(std::string_view key);
  void finish() { out_.push_back('}'); }

 private:
  std::string& out_;
  bool first_ = true;
};

// "gameBuild": null when unknown, else the components joined by "." as a string.
void write_game_build_field(ObjectWriter& w, const std::optional<manifest::BuildVersion>& build);
// "channel": "beta" for beta, "release" otherwise.
void write_channel_field(ObjectWriter& w, core::RequestChannel channel);
// "ref": owner "/" slug.
void write_ref_field(ObjectWriter& w, const manifest::RefParts& ref);
// "version": the semantic version's text.
void write_version_field(ObjectWriter& w, const platform::Version& version);
// Any key with a text value.
void write_json_text_field(ObjectWriter& w, std::string_view key, std::string_view text);
// "confirmAge": true or false.
void write_confirm_age_field(ObjectWriter& w, bool confirmed);

// {"gameBuild":…,"channel":…,"requirements":[{"ref":…,"range":…}],"installed":[{"ref":…,"version":…}]}
std::string resolve_request_body(const core::ResolveRequest& request);
// {"gameBuild":…,"channel":…,"mods":[{"ref":…,"version":…,"policy":…}]}
std::string update_check_request_body(const core::UpdateCheckRequest& request);
// The loader resolution, keys in ascending order: {"channel":"release","gameBuild":…,
// "installed":[],"requirements":[{"range":"*","ref":"loader:<id>"}]}
std::string loader_resolve_body(std::string_view loader_id, const std::optional<manifest::BuildVersion>& game_build);

// "auto", "notify", "pinned", "never".
std::string_view update_check_policy_text(core::UpdateCheckPolicy policy);

}  // namespace qv::net
