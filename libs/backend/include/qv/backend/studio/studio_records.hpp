#pragma once
// The studio's records as the web service sends them (projects, versions and their files, media,
// members, pipeline status, uploads, analytics), declared once for the record reader, and their
// conversion into the records the page receives.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/shared/issue_severity_json.hpp"
#include "qv/backend/shared/operation_choices.hpp"
#include "qv/backend/shared/reshape.hpp"
#include "qv/backend/studio/creator_project.hpp"
#include "qv/backend/studio/studio_analytics.hpp"
#include "qv/backend/studio/studio_member.hpp"
#include "qv/backend/studio/studio_status_records.hpp"
#include "qv/manifest/versions/mod_ref.hpp"
#include "qv/manifest/versions/mod_ref_record.hpp"
#include "qv/platform/json/record.hpp"

namespace qv::backend {

// A version as the web service sends it.
struct VersionDraft {
  std::string id;
  std::optional<std::string> version;
  ReleaseChannel channel = ReleaseChannel::release;
  VersionState status = VersionState::draft;
  std::string changelog_md;
  std::string created_at;
  std::optional<std::uint64_t> size_bytes;
  std::optional<std::uint64_t> downloads;
  std::optional<std::string> game_builds;
  std::optional<std::vector<std::string>> builds;
  std::optional<std::string> yank_reason;
  std::optional<std::string> published_at;
  std::vector<DraftFile> files;

  // One version from the JSON text of a reply (the answer to PATCH "/v1/versions/{}").
  static std::expected<VersionDraft, json::Error> deserialize(std::string_view text);
  // An array of versions in array order; the first version that does not read fails the list, as
  // does a value that is not an array.
  static json::Result<std::vector<VersionDraft>> deserialize_list(json::Reader& reader);
};

// One page of a project's versions: {"items": [...]}.
struct VersionDraftPage {
  std::vector<VersionDraft> items;
};

// One game build a version is declared for, and the service's list of them.
struct BuildEntry {
  std::string version;

  // The array "builds" of a version, in order: each entry's "version" (required, other members
  // skipped).
  static json::Result<std::vector<BuildEntry>> deserialize(json::Reader& reader);
};
struct VersionBuilds {
  std::vector<BuildEntry> builds;
};

// A project as the web service sends it; "kind" and "links" are kept as they came.
struct CreatorProject {
  std::string id;
  manifest::RefParts ref;
  std::string name;
  std::string summary;
  json::JsonValue kind;
  std::vector<std::string> categories;
  std::vector<std::string> tags;
  std::string license;
  std::optional<std::string> license_text;
  bool nsfw = false;
  json::JsonValue links;
  std::string description_md;
  ProjectStatus status = ProjectStatus::draft;
  std::optional<std::string> thumbnail_url;
  std::optional<StudioLatestVersion> latest_version;
  std::uint64_t downloads = 0;
  Rating rating;
  std::string created_at;
  std::string updated_at;

  // One project from the JSON text of a reply, by the record's rules.
  static std::expected<CreatorProject, json::Error> deserialize(std::string_view text);
  // An array of projects in array order; the first project that does not read fails the list, as
  // does a value that is not an array.
  static json::Result<std::vector<CreatorProject>> deserialize_list(json::Reader& reader);
  // The list's item: "ref" as "owner/slug", the other nine members copied.
  static StudioProjectSummary from_wire(const CreatorProject& project);
};

// The reply of the project list: {"items": [...]}.
struct CreatorProjectList {
  std::vector<CreatorProject> items;
};

// The members of a project and of the list reply that have readers of their own.
json::Status read_publication_status_member(json::Reader& reader, PublicationStatus& out);
json::Status read_latest_version_member(json::Reader& reader, std::optional<StudioLatestVersion>& out);
json::Status read_project_items_member(json::Reader& reader, std::vector<CreatorProject>& out);
// The members of a version, of a page of versions and of a version's builds that have readers of
// their own.
json::Status read_draft_files_member(json::Reader& reader, std::vector<DraftFile>& out);
// The per-file list of an upload state, by UploadFileState's own reader.
json::Status read_upload_files_member(json::Reader& reader, std::vector<UploadFileState>& out);
json::Status read_version_items_member(json::Reader& reader, std::vector<VersionDraft>& out);
json::Status read_build_entries_member(json::Reader& reader, std::vector<BuildEntry>& out);
// A version's "channel" and "status", and the newest version's "status", by the enumerations'
// own readers.
json::Status read_release_channel_member(json::Reader& reader, ReleaseChannel& out);
json::Status read_version_state_member(json::Reader& reader, VersionState& out);
// The pipeline report's "status", and the verdicts of its scan and engines, read from the value.
json::Status read_pipeline_state_member(json::Reader& reader, VersionState& out);
json::Status read_scan_verdict_member(json::Reader& reader, ScanVerdict& out);
// A pipeline step's "key" and "state", and a review's "decision" (null: none), read from the value.
json::Status read_step_key_member(json::Reader& reader, VersionStepKey& out);
json::Status read_step_state_member(json::Reader& reader, VersionStepState& out);
json::Status read_review_decision_member(json::Reader& reader, std::optional<ReviewDecision>& out);
// An upload's and a file's "state", read from the value.
json::Status read_upload_phase_member(json::Reader& reader, UploadPhase& out);

// One media entry of a project as the web service lists it.
struct ProjectMediaItem {
  std::string id;
  std::string kind;
  std::string url;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::string> caption;
  bool thumbnail = false;
};

// One member of a project as the web service lists it.
struct Member {
  std::string user_id;
  std::optional<std::string> handle;
  std::optional<std::string> display_name;
  MemberRole role = MemberRole::uploader;
};

// The page's version: "gameBuilds" from the builds (joined with ", "), else the trimmed
// requirement text ("*" as empty); "publishedAt" falling back to "createdAt" for a published or
// yanked version; "yankReason" only for a yanked one; sizes and downloads 0 when unknown.
StudioVersion version_draft_view(VersionDraft draft);

// The gallery as the page shows it: videos left out, a width or height of 0 as unknown, the
// thumbnail as the featured image.
std::vector<StudioMediaItem> studio_media_from_web(std::vector<ProjectMediaItem> items);
// The page's member: no handle as "", no picture, not pending.
StudioMember studio_member_from_web(Member member);

// The whole project with its media and versions. A kind that is not one of the eight kinds gives
// INTERNAL "unexpected data shape: {}"; links that do not read leave the project with no links.
std::expected<StudioProject, AppError> studio_project_from_web(CreatorProject project, std::vector<StudioMediaItem> media,
                                                               std::vector<StudioVersion> versions);

// The service's status reply as the record, or INTERNAL "unexpected data shape: {}" with the
// reader's text. The version status command and its watcher speak of this reading as
// VersionStatus::deserialize.
std::expected<VersionStatus, AppError> reshape_version_status(const json::JsonValue& reply);

}  // namespace qv::backend

// Enumerations, by their exact lower-case names in declared order.
template <>
struct qv::json::Vocabulary<qv::backend::ListingStatus> {
  static constexpr std::array<std::string_view, 3> names{"published", "unlisted", "archived"};
};
template <>
struct qv::json::Vocabulary<qv::backend::MemberRole> {
  static constexpr std::array<std::string_view, 3> names{"owner", "maintainer", "uploader"};
};

// Records. A field with a default takes it only when its key is absent (null is refused); an
// optional one reads null as none.
template <>
struct qv::json::Record<qv::backend::DraftFile> {
  using R = qv::backend::DraftFile;
  static constexpr std::string_view name = "DraftFile";
  static constexpr auto fields = std::tuple{
      json::field("id", &R::id),
      json::field("role", &R::role),
      json::field("filename", &R::filename),
      json::field("sizeBytes", &R::size_bytes, json::or_default),
      json::field("scanStatus", &R::scan_status, json::or_default),
      json::field("state", &R::state, json::or_default),
  };
};
template <>
struct qv::json::Record<qv::backend::VersionDraft> {
  using R = qv::backend::VersionDraft;
  static constexpr std::string_view name = "VersionDraft";
  static constexpr auto fields = std::tuple{
      json::field("id", &R::id),
      json::field("version", &R::version),
      json::field("channel", &R::channel, json::required, qv::backend::read_release_channel_member),
      json::field("status", &R::status, json::required, qv::backend::read_version_state_member),
      json::field("changelogMd", &R::changelog_md, json::or_default),
      json::field("createdAt", &R::created_at),
      json::field("sizeBytes", &R::size_bytes),
      json::field("downloads", &R::downloads),
      json::field("gameBuilds", &R::game_builds),
      json::field("builds", &R::builds),
      json::field("yankReason", &R::yank_reason),
      json::field("publishedAt", &R::published_at),
      json::field("files", &R::files, json::or_default, qv::backend::read_draft_files_member),
  };
};
template <>
struct qv::json::Record<qv::backend::VersionDraftPage> {
  using R = qv::backend::VersionDraftPage;
  static constexpr std::string_view name = "Items";
  static constexpr auto fields = std::tuple{json::field("items", &R::items, json::required, qv::backend::read_version_items_member)};
};
template <>
struct qv::json::Record<qv::backend::BuildEntry> {
  using R = qv::backend::BuildEntry;
  static constexpr std::string_view name = "BuildEntry";
  static constexpr auto fields = std::tuple{json::field("version", &R::version)};
};
template <>
struct qv::json::Record<qv::backend::VersionBuilds> {
  using R = qv::backend::VersionBuilds;
  static constexpr std::string_view name = "VersionBuilds";
  static constexpr auto fields =
      std::tuple{json::field("builds", &R::builds, json::or_default, qv::backend::read_build_entries_member)};
};
template <>
struct qv::json::Record<qv::backend::StudioLatestVersion> {
  using R = qv::backend::StudioLatestVersion;
  static constexpr std::string_view name = "StudioLatestVersion";
  static constexpr auto fields = std::tuple{json::field("id", &R::id), json::field("version", &R::version),
                                            json::field("status", &R::status, json::required, qv::backend::read_version_state_member)};
};
template <>
struct qv::json::Record<qv::backend::CreatorProject> {
  using R = qv::backend::CreatorProject;
  static constexpr std::string_view name = "CreatorProject";
  // The array form must give all 19 values.
  static constexpr auto fields = std::tuple{
      json::field("id", &R::id),
      json::field("ref", &R::ref),
      json::field("name", &R::name),
      json::field("summary", &R::summary),
      json::field("kind", &R::kind, json::required),
      json::field("categories", &R::categories, json::optional_key),
      json::field("tags", &R::tags, json::optional_key),
      json::field("license", &R::license, json::optional_key),
      json::field("licenseText", &R::license_text, json::optional_key),
      json::field("nsfw", &R::nsfw, json::optional_key),
      json::field("links", &R::links, json::optional_key),
      json::field("descriptionMd", &R::description_md, json::optional_key),
      json::field("status", &R::status, json::required, qv::backend::read_publication_status_member),
      json::field("thumbnailUrl", &R::thumbnail_url, json::optional_key),
      json::field("latestVersion", &R::latest_version, json::optional_key, qv::backend::read_latest_version_member),
      json::field("downloads", &R::downloads, json::optional_key),
      json::field("rating", &R::rating),
      json::field("createdAt", &R::created_at),
      json::field("updatedAt", &R::updated_at),
  };
};
template <>
struct qv::json::Record<qv::backend::CreatorProjectList> {
  using R = qv::backend::CreatorProjectList;
  // The list replies' one wrapper, as the versions' page is.
  static constexpr std::string_view name = "Items";
  static constexpr auto fields = std::tuple{json::field("items", &R::items, json::required, qv::backend::read_project_items_member)};
};
template <>
struct qv::json::Record<qv::backend::StudioLinks> {
  using R = qv::backend::StudioLinks;
  static constexpr std::string_view name = "StudioLinks";
  static constexpr auto fields = std::tuple{
      json::field("homepage", &R::homepage), json::field("source", &R::source), json::field("issues", &R::issues),
      json::field("discord", &R::discord),   json::field("donate", &R::donate),
  };
};
template <>
struct qv::json::Record<qv::backend::ProjectMediaItem> {
  using R = qv::backend::ProjectMediaItem;
  static constexpr std::string_view name = "ProjectMediaItem";
  static constexpr auto fields = std::tuple{
      json::field("id", &R::id),
      json::field("kind", &R::kind, json::or_default),
      json::field("url", &R::url),
      json::field("width", &R::width),
      json::field("height", &R::height),
      json::field("caption", &R::caption),
      json::field("thumbnail", &R::thumbnail, json::or_default),
  };
};
template <>
struct qv::json::Record<qv::backend::Member> {
  using R = qv::backend::Member;
  static constexpr std::string_view name = "Member";
  // All four in the array form; "handle" and "displayName" may be null there.
  static constexpr auto fields = std::tuple{
      json::field("userId", &R::user_id),
      json::field("handle", &R::handle, json::optional_key),
      json::field("displayName", &R::display_name, json::optional_key),
      json::field("role", &R::role),
  };
};
template <>
struct qv::json::Record<qv::backend::VersionStep> {
  using R = qv::backend::VersionStep;
  static constexpr std::string_view name = "VersionStep";
  static constexpr auto fields = std::tuple{json::field("key", &R::key, json::required, qv::backend::read_step_key_member),
                                            json::field("state", &R::state, json::required, qv::backend::read_step_state_member),
                                            json::field("message", &R::message), json::field("at", &R::at)};
};
template <>
struct qv::json::Record<qv::backend::VersionValidationIssue> {
  using R = qv::backend::VersionValidationIssue;
  static constexpr std::string_view name = "VersionValidationIssue";
  static constexpr auto fields = std::tuple{json::field("severity", &R::severity, json::required, qv::backend::read_issue_severity_member),
                                            json::field("path", &R::path), json::field("message", &R::message)};
};
template <>
struct qv::json::Record<qv::backend::ScanEngine> {
  using R = qv::backend::ScanEngine;
  static constexpr std::string_view name = "ScanEngine";
  static constexpr auto fields = std::tuple{json::field("engine", &R::engine),
                                            json::field("verdict", &R::verdict, json::required, qv::backend::read_scan_verdict_member),
                                            json::field("signature", &R::signature)};
};
template <>
struct qv::json::Record<qv::backend::VersionScan> {
  using R = qv::backend::VersionScan;
  static constexpr std::string_view name = "VersionScan";
  static constexpr auto fields = std::tuple{json::field("verdict", &R::verdict, json::required, qv::backend::read_scan_verdict_member),
                                            json::field("engines", &R::engines)};
};
template <>
struct qv::json::Record<qv::backend::VersionReview> {
  using R = qv::backend::VersionReview;
  static constexpr std::string_view name = "VersionReview";
  static constexpr auto fields = std::tuple{json::field("decision", &R::decision, json::or_default, qv::backend::read_review_decision_member),
                                            json::field("note", &R::note),
                                            json::field("reasonCodes", &R::reason_codes, json::required)};
};
template <>
struct qv::json::Record<qv::backend::VersionStatus> {
  using R = qv::backend::VersionStatus;
  static constexpr std::string_view name = "VersionStatus";
  static constexpr auto fields = std::tuple{
      json::field("id", &R::id),
      json::field("version", &R::version),
      json::field("status", &R::status, json::required, qv::backend::read_pipeline_state_member),
      json::field("steps", &R::steps, json::required),
      json::field("validation", &R::validation, json::required),
      json::field("scan", &R::scan),
      json::field("review", &R::review),
  };
};
template <>
struct qv::json::Record<qv::backend::UploadFileState> {
  using R = qv::backend::UploadFileState;
  static constexpr std::string_view name = "UploadFileState";
  static constexpr auto fields = std::tuple{
      json::field("uploadId", &R::upload_id),     json::field("role", &R::role),
      json::field("filename", &R::filename),      json::field("sentBytes", &R::sent_bytes),
      json::field("totalBytes", &R::total_bytes), json::field("state", &R::state, json::required, qv::backend::read_upload_phase_member),
      json::field("error", &R::error),
  };
};
template <>
struct qv::json::Record<qv::backend::UploadState> {
  using R = qv::backend::UploadState;
  static constexpr std::string_view name = "UploadState";
  static constexpr auto fields = std::tuple{
      json::field("uploadId", &R::upload_id),     json::field("versionId", &R::version_id),
      json::field("sentBytes", &R::sent_bytes),   json::field("totalBytes", &R::total_bytes),
      json::field("state", &R::state, json::required, qv::backend::read_upload_phase_member),
      json::field("error", &R::error),
      json::field("files", &R::files, json::or_default, qv::backend::read_upload_files_member),
  };
};
template <>
struct qv::json::Record<qv::backend::AnalyticsTotals> {
  using R = qv::backend::AnalyticsTotals;
  static constexpr std::string_view name = "AnalyticsTotals";
  static constexpr auto fields = std::tuple{json::field("downloads", &R::downloads), json::field("uniqueInstalls", &R::unique_installs),
                                            json::field("followers", &R::followers)};
};
template <>
struct qv::json::Record<qv::backend::AnalyticsPoint> {
  using R = qv::backend::AnalyticsPoint;
  static constexpr std::string_view name = "AnalyticsPoint";
  static constexpr auto fields = std::tuple{json::field("date", &R::date), json::field("downloads", &R::downloads),
                                            json::field("uniqueInstalls", &R::unique_installs)};
};
template <>
struct qv::json::Record<qv::backend::VersionDownloads> {
  using R = qv::backend::VersionDownloads;
  static constexpr std::string_view name = "VersionDownloads";
  static constexpr auto fields = std::tuple{json::field("version", &R::version), json::field("downloads", &R::downloads)};
};
template <>
struct qv::json::Record<qv::backend::CountryDownloads> {
  using R = qv::backend::CountryDownloads;
  static constexpr std::string_view name = "CountryDownloads";
  static constexpr auto fields = std::tuple{json::field("code", &R::code), json::field("name", &R::name),
                                            json::field("downloads", &R::downloads)};
};
namespace qv::backend {

// "ratingDistribution": null gives no list, an array a list of whole numbers from 0 (64-bit).
json::Status read_analytics_values(json::Reader& r, std::optional<std::vector<std::uint64_t>>& out);

}  // namespace qv::backend

template <>
struct qv::json::Record<qv::backend::StudioAnalytics> {
  using R = qv::backend::StudioAnalytics;
  static constexpr std::string_view name = "StudioAnalytics";
  static constexpr auto fields = std::tuple{
      json::field("from", &R::from),
      json::field("to", &R::to),
      json::field("totals", &R::totals),
      json::field("series", &R::series, json::required),
      json::field("byVersion", &R::by_version, json::required),
      json::field("ratingDistribution", &R::rating_distribution, json::or_default, qv::backend::read_analytics_values),
      json::field("topCountries", &R::top_countries),
  };
};
