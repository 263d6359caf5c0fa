#pragma once
// The studio's checks that run before the web service is asked, shared by the real and the demo
// backend so that both refuse the same input with the same texts, and the request bodies of the
// project changes. Every refusal is VALIDATION (or NOT_FOUND where noted) with a fixed English text
// and no details.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/studio/creator_project.hpp"
#include "qv/backend/shared/operation_choices.hpp"
#include "qv/backend/studio/studio_project_changes.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

inline constexpr std::size_t kMaxLicenseTextChars = 20'000;
inline constexpr std::size_t kMaxProjectLinkBytes = 500;
inline constexpr std::uint32_t kMaxAnalyticsDays = 365;

// Lower-case ASCII letters, digits and "-", beginning with a letter or digit, `min_bytes` to
// `max_bytes` bytes (the form of handles, categories, tags and project slugs).
bool is_studio_slug(std::string_view text, std::size_t min_bytes, std::size_t max_bytes);

// The account handle as the service knows it: trimmed, leading "@"s removed, lower-cased; 2 to 39
// lower-case ASCII letters, digits and "-", beginning with a letter or digit. Otherwise
// "\"{trimmed input}\" isn't a Quorvel handle.".
std::expected<std::string, AppError> normalize_handle(std::string_view text);

// Each set link, in the order homepage, source, issues, discord, donate, must be an absolute http
// or https address of at most 500 bytes: "The {key} link must be a web address (https://…).".
std::expected<void, AppError> check_project_links(const StudioLinks& links);

// The checks of a project update before anything is sent: the links, then a licence text of at
// most 20,000 characters ("The license text can be at most 20,000 characters.").
std::expected<void, AppError> check_project_patch(const StudioProjectPatch& patch);

// A version's changelog of at most 20,000 characters (not bytes):
// "The changelog can be at most 20,000 characters.".
std::expected<void, AppError> check_changelog_length(std::string_view changelog);

// Members are invited as maintainers or uploaders; ownership moves only by a transfer.
std::expected<void, AppError> check_invite_role(MemberRole role);
std::expected<void, AppError> check_member_update_role(MemberRole role);

// 1 to 365 days: "Pick a range of 1 to 365 days.".
std::expected<void, AppError> check_analytics_days(std::uint32_t days);
// "from" and "to" ("YYYY-MM-DD", UTC) of a range of `days` days ending today, by the system clock
// (0 days count as 1).
std::pair<std::string, std::string> analytics_default_range(std::uint32_t days);
// The same range ending with the day of `now`.
std::pair<std::string, std::string> analytics_range_ending(std::uint32_t days, std::chrono::system_clock::time_point now);

// A featured image must be one of the ordered ones (and an empty order has none):
// "The featured image must be one of the images.".
std::expected<void, AppError> check_featured_image(const std::vector<std::string>& order,
                                                   const std::optional<std::string>& featured);

// The members of an object without those that are null, at every depth of nested objects; arrays
// and other values unchanged.
json::JsonValue strip_null_fields(json::JsonValue value);

// POST "/v1/projects": all eight members, texts as given.
json::JsonValue project_draft_body(const StudioProjectDraft& draft);
// PATCH "/v1/projects/{id}": exactly the members the patch sets ({} for an empty patch).
json::JsonValue project_patch_body(const StudioProjectPatch& patch);

// The demo's own field rules (the real service decides for itself):
// the trimmed licence id, 1 to 64 bytes of ASCII letters, digits, "-", ".", "+", "(", ")" and blank
// ("Pick a license (an SPDX id such as CC-BY-4.0).");
std::expected<std::string, AppError> validate_license_id(std::string_view text);
// the trimmed summary, 1 to 140 characters ("The summary is 1 to 140 characters.");
std::expected<std::string, AppError> validate_summary(std::string_view text);
// 1 to 3 categories and at most 10 tags, slugs of 2 to 63 (tags 24) bytes ("Pick 1 to 3
// categories.", "Use at most 10 tags (lowercase letters, digits and dashes, up to 24 characters).").
std::expected<void, AppError> validate_categories_and_tags(const std::vector<std::string>& categories,
                                                           const std::vector<std::string>& tags);

}  // namespace qv::backend
