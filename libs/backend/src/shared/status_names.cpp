// The names of the small enumerations of jobs, sign-in, settings and studio status, as the page reads them.
#include "qv/backend/studio/creator_project.hpp"

#include <array>

#include "qv/backend/account/auth_state.hpp"
#include "qv/backend/jobs/job_kind.hpp"
#include "qv/backend/library_records/library_enums.hpp"
#include "qv/backend/settings/settings.hpp"
#include "qv/backend/shared/record_part_readers.hpp"
#include "qv/backend/studio/studio_records.hpp"
#include "qv/backend/studio/studio_status_records.hpp"

namespace qv::backend {
namespace {

template <class E, std::size_t N>
std::string_view name_of(E value, const std::array<std::string_view, N>& names) {
  const auto i = static_cast<std::size_t>(value);
  return i < N ? names[i] : std::string_view();
}

}  // namespace

std::string_view job_kind_name(JobKind kind) {
  static constexpr std::array<std::string_view, 9> names = {"install", "download", "deploy",  "undeploy", "update",
                                                            "restore", "build",    "publish", "migrate"};
  return name_of(kind, names);
}

std::string_view sign_in_method_name(SignInMethod method) {
  static constexpr std::array<std::string_view, 3> names = {"loopback", "deeplink", "device"};
  return name_of(method, names);
}

}  // namespace qv::backend

namespace qv::backend {

std::string_view publication_status_name(PublicationStatus v) { return v.text(); }

std::string_view listing_status_name(ListingStatus v) { return json::name_of(v); }

PublicationStatus listed_publication_status(ListingStatus v) {
  switch (v) {
    case ListingStatus::published:
      return PublicationStatus::published;
    case ListingStatus::unlisted:
      return PublicationStatus::unlisted;
    case ListingStatus::archived:
      break;
  }
  return PublicationStatus::archived;
}

std::string_view mod_kind_name(ModKind kind) { return name_of(kind, manifest::kPackageKindNames); }

json::Result<ModKind> mod_kind_from_name(std::string_view name, json::Quoting quoting) {
  const auto& names = manifest::kPackageKindNames;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return ModKind(i);
  }
  return std::unexpected(json::unknown_variant(name, names, quoting));
}

json::Status read_opt_update_check_policy(json::Reader& reader, UpdateCheckPolicy& out) {
  auto index = reader.read_variant(json::Vocabulary<UpdateCheckPolicy>::names);
  if (!index) return std::unexpected(std::move(index.error()));
  out = static_cast<UpdateCheckPolicy>(*index);
  return {};
}

json::Status read_json(json::Reader& reader, UpdatePolicy& out) {
  auto index = reader.read_variant(UpdatePolicy::names);
  if (!index) return std::unexpected(std::move(index.error()));
  out = UpdatePolicy(*index);
  return {};
}

json::Result<std::optional<UpdatePolicy>> UpdatePolicy::deserialize_optional_value(const json::JsonValue& value) {
  std::optional<UpdatePolicy> out;
  auto st = json::read_value(value, [&](json::Reader& r) { return json::read(r, out); });
  if (!st) return std::unexpected(std::move(st.error()));
  return out;
}

json::Result<UpdatePolicy> UpdatePolicy::variant_from_value(std::string_view name, const json::JsonValue* payload) {
  return unit_variant_named<UpdatePolicy>(name, payload);
}

}  // namespace qv::backend
