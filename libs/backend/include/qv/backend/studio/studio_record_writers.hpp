#pragma once
// The studio's records as the page receives them: compact JSON text with members in a fixed
// order for command replies, and JSON values for the events.
#include <cstdint>
#include <optional>
#include <string_view>
#include <span>
#include <string>

#include "qv/backend/studio/creator_project.hpp"
#include "qv/backend/studio/studio_analytics.hpp"
#include "qv/backend/studio/studio_member.hpp"
#include "qv/backend/studio/studio_status_records.hpp"
#include "qv/manifest/writers/json_text_sink.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

// The number, or null when absent.
void write_nullable_u32_field(manifest::JsonTextObject& object, std::string_view key, const std::optional<std::uint32_t>& value);

// "id", "url", "width" (null), "height" (null), "caption" (null), "featured".
void write_studio_media_item(const StudioMediaItem& item, std::string& out);
void write_studio_media_list(std::span<const StudioMediaItem> items, std::string& out);
// "userId", "handle", "displayName" (null), "avatarUrl" (null), "role", "pending".
void write_studio_member(const StudioMember& member, std::string& out);

// The members "status" (the publication status's name), "latestVersion" (null, else {"id",
// "version", "status"}) and "rating" ({"avg" (null), "count"}) into an open object.
void write_publication_status_field(manifest::JsonTextObject& object, PublicationStatus status);
void write_latest_version_field(manifest::JsonTextObject& object, const std::optional<StudioLatestVersion>& latest);
void write_rating_field(manifest::JsonTextObject& object, const Rating& rating);
// The project list item's ten members into an open object: "id", "ref", "name", "summary",
// "status", "thumbnailUrl" (null), "latestVersion" (null, else {"id", "version", "status"}),
// "downloads", "rating" ({"avg" (null), "count"}), "updatedAt".
void write_studio_project_list_item_fields(manifest::JsonTextObject& object, const StudioProjectListItem& item);
// A JSON array of list items.
std::string studio_project_list_to_json(std::span<const StudioProjectListItem> items);
// An object holding only the links that are set, in the order homepage, source, issues, discord,
// donate; "{}" when none is.
void write_studio_links(const StudioLinks& links, std::string& out);

// The reply of studio_version_status: "id", "version", "status", "steps", "validation", "scan",
// "review", nulls for what is absent.
std::string version_status_to_json(const VersionStatus& status);
// The same record as a value, for the "studio://version-status" event.
json::JsonValue version_status_to_value(const VersionStatus& status);

// "uploadId", "versionId", "sentBytes", "totalBytes", "state", "error" (null), then "files" only
// when there are files, each with its seven members.
std::string upload_state_to_json(const UploadState& state);
json::JsonValue upload_state_to_value(const UploadState& state);

// "from", "to", "totals", "series", "byVersion", then "ratingDistribution" and "topCountries"
// only when the service sent them.
std::string studio_analytics_to_json(const StudioAnalytics& analytics);

}  // namespace qv::backend
