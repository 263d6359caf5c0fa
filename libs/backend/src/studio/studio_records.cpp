#include "qv/backend/studio/studio_records.hpp"



#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "qv/backend/shared/record_part_readers.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::backend {

StudioVersion version_draft_view(VersionDraft draft) {
  StudioVersion view;
  if (draft.builds && !draft.builds->empty()) {
    for (std::size_t i = 0; i < draft.builds->size(); ++i) {
      if (i > 0) view.game_builds += ", ";
      view.game_builds += (*draft.builds)[i];
    }
  } else if (draft.game_builds) {
    const std::string_view trimmed = platform::trim(*draft.game_builds);
    if (trimmed != "*") view.game_builds = std::string(trimmed);
  }
  const bool shown_as_published = draft.status == VersionState::published || draft.status == VersionState::yanked;
  if (draft.published_at) {
    view.published_at = std::move(draft.published_at);
  } else if (shown_as_published) {
    view.published_at = draft.created_at;
  }
  if (draft.status == VersionState::yanked) view.yank_reason = std::move(draft.yank_reason);
  view.size_bytes = draft.size_bytes.value_or(0);
  view.downloads = draft.downloads.value_or(0);
  view.id = std::move(draft.id);
  view.version = std::move(draft.version);
  view.channel = draft.channel;
  view.status = draft.status;
  view.changelog = std::move(draft.changelog_md);
  view.created_at = std::move(draft.created_at);
  view.files = std::move(draft.files);
  return view;
}

std::vector<StudioMediaItem> studio_media_from_web(std::vector<ProjectMediaItem> items) {
  std::vector<StudioMediaItem> media;
  media.reserve(items.size());
  for (auto& item : items) {
    if (item.kind == "video") continue;
    auto nonzero = [](std::optional<std::uint32_t> v) { return v && *v != 0 ? v : std::nullopt; };
    media.push_back(StudioMediaItem{std::move(item.id), std::move(item.url), nonzero(item.width), nonzero(item.height),
                                    std::move(item.caption), item.thumbnail});
  }
  return media;
}

StudioMember studio_member_from_web(Member member) {
  return StudioMember{std::move(member.user_id), member.handle.value_or(""), std::move(member.display_name), std::nullopt, member.role,
                      false};
}

StudioProjectSummary CreatorProject::from_wire(const CreatorProject& project) {
  StudioProjectListItem item;
  item.id = project.id;
  item.ref = project.ref.to_string();
  item.name = project.name;
  item.summary = project.summary;
  item.status = project.status;
  item.thumbnail_url = project.thumbnail_url;
  item.latest_version = project.latest_version;
  item.downloads = project.downloads;
  item.rating = project.rating;
  item.updated_at = project.updated_at;
  return item;
}

std::expected<StudioProject, AppError> studio_project_from_web(CreatorProject project, std::vector<StudioMediaItem> media,
                                                               std::vector<StudioVersion> versions) {
  auto kind = ModKind::from_value(project.kind);
  if (!kind) return std::unexpected(unexpected_data_shape(kind.error()));
  // Links that do not read are no links at all, and the project page still opens. The links'
  // reader would have such a failure end the assembly as an unexpected data shape, and would read
  // a list of links in their order too; the page's own rule, which decides it, takes an object
  // only and keeps the page.
  auto links = project.links.is_object() ? json::from_value<std::optional<StudioLinks>>(project.links)
                                         : json::Result<std::optional<StudioLinks>>(std::nullopt);
  StudioProject full;
  static_cast<StudioProjectListItem&>(full) = CreatorProject::from_wire(project);
  full.kind = *kind;
  full.categories = std::move(project.categories);
  full.tags = std::move(project.tags);
  full.license = std::move(project.license);
  full.license_text = std::move(project.license_text);
  full.nsfw = project.nsfw;
  full.links = links ? links->value_or(StudioLinks{}) : StudioLinks{};
  full.description_md = std::move(project.description_md);
  full.media = std::move(media);
  full.versions = std::move(versions);
  full.created_at = std::move(project.created_at);
  return full;
}

std::expected<VersionDraft, json::Error> VersionDraft::deserialize(std::string_view text) {
  return json::from_text<VersionDraft>(text);
}

namespace {

// An array of records of type T, in array order; the first element that does not read fails it.
template <class T>
json::Result<std::vector<T>> read_record_list(json::Reader& reader) {
  std::vector<T> list;
  auto read = reader.read_sequence("a sequence", [&](json::Reader& element) -> json::Status {
    T record;
    if (auto st = json::read(element, record); !st) return st;
    list.push_back(std::move(record));
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return list;
}

template <class T>
json::Status store_list(json::Result<std::vector<T>> list, std::vector<T>& out) {
  if (!list) return std::unexpected(std::move(list.error()));
  out = std::move(*list);
  return {};
}

}  // namespace

json::Result<std::vector<VersionDraft>> VersionDraft::deserialize_list(json::Reader& reader) {
  return read_record_list<VersionDraft>(reader);
}

json::Result<std::vector<DraftFile>> DraftFile::deserialize_list(json::Reader& reader) {
  return read_record_list<DraftFile>(reader);
}

json::Result<std::vector<BuildEntry>> BuildEntry::deserialize(json::Reader& reader) {
  return read_record_list<BuildEntry>(reader);
}

json::Result<VersionState> VersionState::deserialize(json::Reader& reader) {
  auto index = reader.read_variant(names);
  if (!index) return std::unexpected(std::move(index.error()));
  return VersionState(static_cast<Value>(*index));
}

json::Result<VersionState> VersionState::from_value(json::JsonValue value) { return read_named<VersionState>(value); }

json::Result<ReleaseChannel> ReleaseChannel::deserialize(json::Reader& reader) {
  auto index = reader.read_variant(names);
  if (!index) return std::unexpected(std::move(index.error()));
  return ReleaseChannel(static_cast<Value>(*index));
}

json::Result<ReleaseChannel> ReleaseChannel::variant_from_value(std::string_view name, const json::JsonValue* payload) {
  // A unit variant: the page may send it as {"beta": null}, never with a value.
  return unit_variant_named<ReleaseChannel>(name, payload);
}

json::Result<ScanVerdict> ScanVerdict::from_value(const json::JsonValue& value) { return read_named<ScanVerdict>(value); }

json::Status read_release_channel_member(json::Reader& reader, ReleaseChannel& out) {
  auto channel = ReleaseChannel::deserialize(reader);
  if (!channel) return std::unexpected(std::move(channel.error()));
  out = *channel;
  return {};
}

json::Status read_version_state_member(json::Reader& reader, VersionState& out) {
  auto state = VersionState::deserialize(reader);
  if (!state) return std::unexpected(std::move(state.error()));
  out = *state;
  return {};
}

json::Status read_pipeline_state_member(json::Reader& reader, VersionState& out) {
  auto value = reader.read_value();
  if (!value) return std::unexpected(std::move(value.error()));
  auto state = VersionState::from_value(std::move(*value));
  if (!state) return std::unexpected(reader.here(std::move(state.error())));
  out = *state;
  return {};
}

json::Result<UploadPhase> UploadPhase::variant_from_name(std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return UploadPhase(static_cast<Value>(i));
  }
  return std::unexpected(json::unknown_variant(name, names));
}

json::Result<UploadPhase> UploadPhase::from_value(const json::JsonValue& value) {
  const auto* name = value.as_string();
  if (name == nullptr) return std::unexpected(json::invalid_type(json::found_text(value), "a string"));
  return variant_from_name(*name);
}

json::Result<VersionStepKey> VersionStepKey::from_value(const json::JsonValue& value) { return read_named<VersionStepKey>(value); }

json::Result<VersionStepState> VersionStepState::from_value(const json::JsonValue& value) {
  return read_named<VersionStepState>(value);
}

json::Result<std::optional<ReviewDecision>> ReviewDecision::from_value(const json::JsonValue& value) {
  if (value.is_null()) return std::optional<ReviewDecision>();
  auto decision = read_named<ReviewDecision>(value);
  if (!decision) return std::unexpected(std::move(decision.error()));
  return std::optional<ReviewDecision>(*decision);
}

namespace {

// Reads the member's value whole and hands it to `T::from_value`; its refusal is placed where the
// reader stands.
template <class T, class Out>
json::Status read_member_by_value(json::Reader& reader, Out& out) {
  auto value = reader.read_value();
  if (!value) return std::unexpected(std::move(value.error()));
  auto read = T::from_value(*value);
  if (!read) return std::unexpected(reader.here(std::move(read.error())));
  out = std::move(*read);
  return {};
}

}  // namespace

json::Status read_step_key_member(json::Reader& reader, VersionStepKey& out) {
  return read_member_by_value<VersionStepKey>(reader, out);
}

json::Status read_step_state_member(json::Reader& reader, VersionStepState& out) {
  return read_member_by_value<VersionStepState>(reader, out);
}

json::Status read_review_decision_member(json::Reader& reader, std::optional<ReviewDecision>& out) {
  return read_member_by_value<ReviewDecision>(reader, out);
}

json::Status read_upload_phase_member(json::Reader& reader, UploadPhase& out) {
  auto value = reader.read_value();
  if (!value) return std::unexpected(std::move(value.error()));
  auto phase = UploadPhase::from_value(*value);
  if (!phase) return std::unexpected(reader.here(std::move(phase.error())));
  out = *phase;
  return {};
}

json::Status read_scan_verdict_member(json::Reader& reader, ScanVerdict& out) {
  auto value = reader.read_value();
  if (!value) return std::unexpected(std::move(value.error()));
  auto verdict = ScanVerdict::from_value(*value);
  if (!verdict) return std::unexpected(reader.here(std::move(verdict.error())));
  out = *verdict;
  return {};
}

json::Status read_draft_files_member(json::Reader& reader, std::vector<DraftFile>& out) {
  return store_list(DraftFile::deserialize_list(reader), out);
}

json::Result<std::vector<UploadFileState>> UploadFileState::deserialize_list(json::Reader& reader) {
  return read_record_list<UploadFileState>(reader);
}

json::Status read_upload_files_member(json::Reader& reader, std::vector<UploadFileState>& out) {
  return store_list(UploadFileState::deserialize_list(reader), out);
}

json::Status read_version_items_member(json::Reader& reader, std::vector<VersionDraft>& out) {
  return store_list(VersionDraft::deserialize_list(reader), out);
}

json::Status read_build_entries_member(json::Reader& reader, std::vector<BuildEntry>& out) {
  return store_list(BuildEntry::deserialize(reader), out);
}

std::expected<CreatorProject, json::Error> CreatorProject::deserialize(std::string_view text) {
  return json::from_text<CreatorProject>(text);
}

json::Result<std::vector<CreatorProject>> CreatorProject::deserialize_list(json::Reader& reader) {
  return read_record_list<CreatorProject>(reader);
}

json::Result<std::optional<StudioLatestVersion>> StudioLatestVersion::deserialize_optional(json::Reader& reader) {
  auto null = reader.read_null();
  if (!null) return std::unexpected(std::move(null.error()));
  if (*null) return std::optional<StudioLatestVersion>{};
  StudioLatestVersion latest;
  if (auto st = json::read(reader, latest); !st) return std::unexpected(std::move(st.error()));
  return std::optional<StudioLatestVersion>(std::move(latest));
}

json::Result<PublicationStatus> PublicationStatus::variant_from_name(std::string_view name, json::Quoting quoting) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return PublicationStatus(static_cast<Value>(i));
  }
  return std::unexpected(json::unknown_variant(name, names, quoting));
}

json::Result<PublicationStatus> PublicationStatus::deserialize(json::Reader& reader) {
  if (reader.peek() == json::Token::string) {
    auto name = reader.read_string("variant identifier");
    if (!name) return std::unexpected(std::move(name.error()));
    auto status = variant_from_name(*name, reader.quoting());
    if (!status) return std::unexpected(reader.here(std::move(status.error())));
    return status;
  }
  // The single-key object form, and the errors of a value that is neither form, as the reader
  // gives them for any value-less enumeration.
  auto index = reader.read_variant(names);
  if (!index) return std::unexpected(std::move(index.error()));
  return PublicationStatus(static_cast<Value>(*index));
}

json::Status read_publication_status_member(json::Reader& reader, PublicationStatus& out) {
  auto status = PublicationStatus::deserialize(reader);
  if (!status) return std::unexpected(std::move(status.error()));
  out = *status;
  return {};
}

json::Status read_latest_version_member(json::Reader& reader, std::optional<StudioLatestVersion>& out) {
  auto latest = StudioLatestVersion::deserialize_optional(reader);
  if (!latest) return std::unexpected(std::move(latest.error()));
  out = std::move(*latest);
  return {};
}

json::Status read_project_items_member(json::Reader& reader, std::vector<CreatorProject>& out) {
  auto projects = CreatorProject::deserialize_list(reader);
  if (!projects) return std::unexpected(std::move(projects.error()));
  out = std::move(*projects);
  return {};
}

std::expected<VersionStatus, AppError> reshape_version_status(const json::JsonValue& reply) { return reshape<VersionStatus>(reply); }

json::Status read_analytics_values(json::Reader& r, std::optional<std::vector<std::uint64_t>>& out) {
  return json::read(r, out);
}

}  // namespace qv::backend
