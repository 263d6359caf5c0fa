#include "qv/core/load_order/exported_profile.hpp"

#include <tuple>

#include "qv/core_types/common/ui_json.hpp"
#include "qv/manifest/manifest_reader.hpp"
#include "qv/manifest/options/option_values_json.hpp"
#include "qv/manifest/writers/stored_records.hpp"
#include "qv/platform/crypto/base64.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/unicode.hpp"

template <>
struct qv::json::Record<qv::core::ExportedEntry> {
  using T = qv::core::ExportedEntry;
  static constexpr std::string_view name = "ExportedEntry";
  static constexpr auto fields = std::tuple{
      json::field("ref", &T::ref, json::required, qv::manifest::read_mod_reference),
      json::field("version", &T::version, json::required, qv::manifest::read_semver_version),
      json::field("enabled", &T::enabled, json::or_default),
      json::field("locked", &T::locked, json::or_default),
      json::field("options", &T::options, json::or_default, qv::manifest::read_option_values),
  };
};

template <>
struct qv::json::Record<qv::core::ExportedProfile> {
  using T = qv::core::ExportedProfile;
  static constexpr std::string_view name = "ExportedProfile";
  static constexpr auto fields = std::tuple{
      json::field("v", &T::v),
      json::field("name", &T::name),
      json::field("description", &T::description, json::optional_key),
      json::field("mods", &T::mods),
  };
};

namespace qv::core {

using namespace qv::core_types;

namespace {

// An entry as the share code writes it: "locked" only for a locked entry and before "options",
// "options" only when the entry has values. The list of the core's stored records writes every
// entry with "options" and then "locked" last; the share code's own form is kept, as it fixes the
// codes' exact text and gives the shorter code, and both forms read back alike.
void write_entry(const ExportedEntry& entry, std::string& out) {
  JsonTextObject object(out);
  manifest::manifest_json_write_string_field(object, "ref", entry.ref.to_string());
  manifest::manifest_json_write_string_field(object, "version", entry.version.to_string());
  manifest::manifest_json_write_bool_field(object, "enabled", entry.enabled);
  if (entry.locked) manifest::manifest_json_write_bool_field(object, "locked", true);
  if (!entry.options.empty()) {
    manifest::manifest_json_write_field_key(object, "options");
    out += ':';
    manifest::write_option_values(out, entry.options);
  }
  object.close();
}

CoreError invalid_code() { return CoreError::validation(std::string(kInvalidProfileCode)); }

}  // namespace

json::Result<ExportedProfile> read_exported_profile(std::string_view text) {
  return json::from_text<ExportedProfile>(text);
}

json::Result<ExportedEntry> read_exported_entry(std::string_view text) { return json::from_text<ExportedEntry>(text); }

std::string write_exported_profile(const ExportedProfile& profile) {
  std::string out;
  JsonTextObject object(out);
  manifest::manifest_json_write_u32_field(object, "v", kExportedProfileVersion);
  manifest::manifest_json_write_string_field(object, "name", profile.name);
  // Left out when there is none, as the share code's own form has it (the list of the core's
  // stored records writes null there); both read back alike.
  manifest::manifest_json_write_optional_field(object, "description", profile.description);
  manifest::manifest_json_write_field_key(object, "mods");
  out += ':';
  ui_json_write_list(profile.mods, out, write_entry);
  object.close();
  return out;
}

std::string encode_profile_code(const ExportedProfile& profile) {
  return std::string(kProfileCodeTag) + platform::base64url_encode(write_exported_profile(profile));
}

CoreResult<ExportedProfile> decode_profile_code(std::string_view code) {
  code = platform::trim(code);
  if (!code.starts_with(kProfileCodeTag)) return std::unexpected(invalid_code());
  const std::string_view rest = code.substr(kProfileCodeTag.size());
  // The code is written without padding; a padded one was not made here.
  if (rest.find('=') != std::string_view::npos) return std::unexpected(invalid_code());
  auto bytes = platform::base64url_decode(rest);
  if (!bytes) return std::unexpected(invalid_code());
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto profile = read_exported_profile(text);
  if (!profile) return std::unexpected(invalid_code());
  if (profile->v != kExportedProfileVersion) {
    return std::unexpected(CoreError::validation(std::string(kNewerProfileCode)));
  }
  return std::move(*profile);
}

}  // namespace qv::core
