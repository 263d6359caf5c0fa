// Readers of the records the library keeps beside a stored manifest.
#include "qv/manifest/manifest_reader.hpp"
#include "qv/platform/time.hpp"
#include "records.hpp"

namespace qv::manifest::read {
namespace {

constexpr std::array<std::string_view, 3> kScanStatusNames = {"clean", "pending", "flagged"};

Result<BuildVersion> build_version(Reader& r) { return parsed_string(parse_build_version)(r); }

Result<CommunityReports> community_line(Reader& r) {
  CommunityReports c;
  Field fields[] = {{"build", true, into(c.build, build_version)},
                    {"works", true, into(c.works, read_u32)},
                    {"broken", true, into(c.broken, read_u32)}};
  auto status = read_fields(r, "struct CommunityReports", "struct CommunityReports with 3 elements", fields);
  return finish(std::move(status), std::move(c));
}

Result<platform::WideTime> time_value(Reader& r) {
  auto text = r.read_string();
  if (!text) return std::unexpected(std::move(text.error()));
  auto parsed = platform::parse_rfc3339_wide(*text);
  if (!parsed) return std::unexpected(r.here(parsed.error()));
  return *parsed;
}

Result<ScanStatus> scan_status(Reader& r) {
  auto index = r.read_variant(kScanStatusNames);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<ScanStatus>(*index);
}

}  // namespace
}  // namespace qv::manifest::read

namespace qv::manifest {

json::Result<ManifestLaunchMethod> ManifestLaunchMethod::deserialize(json::Reader& r) {
  using namespace read;
  ManifestLaunchMethod m;
  Field fields[] = {{"id", true, read_into(m.id, manifest::read_mod_reference)},
                    {"name", true, into(m.name, read_string)},
                    {"version", true, read_into(m.version, manifest::read_semver_version)},
                    {"summary", false, into(m.summary, read_string)},
                    {"builds", true, into(m.builds, GameBuilds::deserialize)},
                    {"provides", false, into(m.provides, read_string_list)},
                    {"launch", true, into(m.launch, LaunchSpec::deserialize)},
                    {"options", false, into(m.options, ModOption::deserialize_list)}};
  auto status = read_fields(r, "struct LaunchMethod", "struct LaunchMethod with 8 elements", fields);
  return finish(std::move(status), std::move(m));
}

}  // namespace qv::manifest

namespace qv::manifest::read {

Result<RemoteMeta> remote_meta(Reader& r) {
  RemoteMeta m;
  Field fields[] = {
      {"thumbnailUrl", false, into(m.thumbnail_url, read_optional_string), true},
      {"heroImageUrl", false, into(m.hero_image_url, read_optional_string), true},
      {"author", false, into(m.author, read_optional_string), true},
      {"amendedBuilds", false, into(m.amended_builds, list_of(build_version))},
      {"hasCode", false, into(m.has_code, optional_of(read_bool)), true},
      {"publishedAt", false, into(m.published_at, optional_of(time_value)), true},
      {"changelog", false, into(m.changelog, read_optional_string), true},
      {"description", false, into(m.description, read_optional_string), true},
      {"community", false, into(m.community, list_of(community_line))},
      {"verifiedCreator", false, into(m.verified_creator, optional_of(read_bool))},
      {"scanStatus", false, into(m.scan_status, optional_of(scan_status))}};
  auto status = read_fields(r, "struct RemoteMeta", "struct RemoteMeta with 11 elements", fields);
  return finish(std::move(status), std::move(m));
}

Result<LaunchBinding> launch_binding(Reader& r) {
  LaunchBinding b;
  Field fields[] = {{"definition", true, into(b.definition, ManifestLaunchMethod::deserialize)},
                    // Also called read_optional_path: the program path is held as its text.
                    {"program", false, into(b.program, read_optional_string)},
                    {"options", false, into(b.options, option_values)}};
  auto status = read_fields(r, "struct LaunchBinding", "struct LaunchBinding with 3 elements", fields);
  return finish(std::move(status), std::move(b));
}

}  // namespace qv::manifest::read
