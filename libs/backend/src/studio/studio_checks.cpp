#include "qv/backend/studio/studio_checks.hpp"

#include <fmt/format.h>

#include "qv/backend/shared/value_writers.hpp"
#include "qv/backend/studio/studio_record_writers.hpp"
#include "qv/backend/studio/studio_version_edits.hpp"
#include "qv/platform/http/url.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::backend {

namespace {

std::unexpected<AppError> studio_check_refusal(std::string message) {
  return std::unexpected(AppError{ErrorCode::Validation, std::move(message), std::nullopt});
}

bool is_slug_byte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }
bool starts_slug(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool is_web_link(const std::string& text) {
  if (text.size() > kMaxProjectLinkBytes) return false;
  auto url = platform::Url::parse(text);
  return url && (url->scheme() == "http" || url->scheme() == "https");
}

json::JsonValue text_list(const std::vector<std::string>& texts) {
  json::Array out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.emplace_back(t);
  return json::JsonValue(std::move(out));
}

}  // namespace

bool is_studio_slug(std::string_view text, std::size_t min_bytes, std::size_t max_bytes) {
  if (text.size() < min_bytes || text.size() > max_bytes || text.empty() || !starts_slug(text.front())) return false;
  for (char c : text) {
    if (!is_slug_byte(c)) return false;
  }
  return true;
}

std::expected<std::string, AppError> normalize_handle(std::string_view text) {
  const std::string_view trimmed = platform::trim(text);
  std::string_view rest = trimmed;
  while (!rest.empty() && rest.front() == '@') rest.remove_prefix(1);
  std::string handle = platform::to_lower(rest);
  if (!is_studio_slug(handle, 2, 39)) return studio_check_refusal(fmt::format("\"{}\" isn't a Quorvel handle.", trimmed));
  return handle;
}

std::expected<void, AppError> check_project_links(const StudioLinks& links) {
  const std::pair<std::string_view, const std::optional<std::string>*> ordered[] = {
      {"homepage", &links.homepage}, {"source", &links.source}, {"issues", &links.issues},
      {"discord", &links.discord},   {"donate", &links.donate},
  };
  for (const auto& [key, link] : ordered) {
    if (*link && !is_web_link(**link)) {
      return studio_check_refusal(fmt::format("The {} link must be a web address (https://…).", key));
    }
  }
  return {};
}

std::expected<void, AppError> check_project_patch(const StudioProjectPatch& patch) {
  if (patch.links) {
    if (auto links = check_project_links(*patch.links); !links) return links;
  }
  if (patch.license_text && platform::count_scalars(*patch.license_text) > kMaxLicenseTextChars) {
    return studio_check_refusal("The license text can be at most 20,000 characters.");
  }
  return {};
}

std::expected<void, AppError> check_changelog_length(std::string_view changelog) {
  if (platform::count_scalars(changelog) > kMaxChangelogChars) {
    return studio_check_refusal("The changelog can be at most 20,000 characters.");
  }
  return {};
}

std::expected<void, AppError> check_invite_role(MemberRole role) {
  if (role == MemberRole::owner) {
    return studio_check_refusal("Invite maintainers or uploaders; transfer the project to change its owner.");
  }
  return {};
}

std::expected<void, AppError> check_member_update_role(MemberRole role) {
  if (role == MemberRole::owner) return studio_check_refusal("Transfer the project to make someone else the owner.");
  return {};
}

std::expected<void, AppError> check_analytics_days(std::uint32_t days) {
  if (days < 1 || days > kMaxAnalyticsDays) return studio_check_refusal("Pick a range of 1 to 365 days.");
  return {};
}

std::pair<std::string, std::string> analytics_default_range(std::uint32_t days) {
  return analytics_range_ending(days, std::chrono::system_clock::now());
}

std::pair<std::string, std::string> analytics_range_ending(std::uint32_t days, std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const std::uint32_t n = days == 0 ? 1 : days;
  const sys_days today = floor<std::chrono::days>(now);
  const sys_days first = today - std::chrono::days(n - 1);
  auto write = [](sys_days day) {
    const year_month_day ymd(day);
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                       static_cast<unsigned>(ymd.day()));
  };
  return {write(first), write(today)};
}

std::expected<void, AppError> check_featured_image(const std::vector<std::string>& order,
                                                   const std::optional<std::string>& featured) {
  if (!featured) return {};
  for (const auto& id : order) {
    if (id == *featured) return {};
  }
  return studio_check_refusal("The featured image must be one of the images.");
}

json::JsonValue strip_null_fields(json::JsonValue value) {
  json::Object* object = value.as_object();
  if (object == nullptr) return value;
  json::Object kept;
  for (auto& member : *object) {
    if (member.value.is_null()) continue;
    kept.insert_or_assign(member.key, strip_null_fields(std::move(member.value)));
  }
  return json::JsonValue(std::move(kept));
}

json::JsonValue project_draft_body(const StudioProjectDraft& draft) {
  json::Object body;
  body.insert_or_assign("slug", draft.slug);
  body.insert_or_assign("name", draft.name);
  body.insert_or_assign("summary", draft.summary);
  body.insert_or_assign("kind", std::string(mod_kind_name(draft.kind)));
  body.insert_or_assign("categories", text_list(draft.categories));
  body.insert_or_assign("tags", text_list(draft.tags));
  body.insert_or_assign("license", draft.license);
  body.insert_or_assign("nsfw", draft.nsfw);
  return json::JsonValue(std::move(body));
}

json::JsonValue project_patch_body(const StudioProjectPatch& patch) {
  json::Object body;
  auto list = [](const std::optional<std::vector<std::string>>& l) { return l ? text_list(*l) : json::JsonValue(nullptr); };
  body.insert_or_assign("name", text_or_null(patch.name));
  body.insert_or_assign("summary", text_or_null(patch.summary));
  body.insert_or_assign("kind", patch.kind ? json::JsonValue(std::string(mod_kind_name(*patch.kind))) : json::JsonValue(nullptr));
  body.insert_or_assign("categories", list(patch.categories));
  body.insert_or_assign("tags", list(patch.tags));
  body.insert_or_assign("license", text_or_null(patch.license));
  body.insert_or_assign("nsfw", patch.nsfw ? json::JsonValue(*patch.nsfw) : json::JsonValue(nullptr));
  body.insert_or_assign("descriptionMd", text_or_null(patch.description_md));
  StudioLinks::to_value(body, patch.links);
  put_visibility_field(body, patch.visibility);
  if (patch.license_text) body.insert_or_assign("licenseText", *patch.license_text);
  return strip_null_fields(json::JsonValue(std::move(body)));
}

std::expected<std::string, AppError> validate_license_id(std::string_view text) {
  const std::string_view id = platform::trim(text);
  bool ok = !id.empty() && id.size() <= 64;
  for (char c : id) {
    ok = ok && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '+' || c == '(' || c == ')' || c == ' ');
  }
  if (!ok) return studio_check_refusal("Pick a license (an SPDX id such as CC-BY-4.0).");
  return std::string(id);
}

std::expected<std::string, AppError> validate_summary(std::string_view text) {
  const std::string_view summary = platform::trim(text);
  const std::size_t chars = platform::count_scalars(summary);
  if (chars < 1 || chars > 140) return studio_check_refusal("The summary is 1 to 140 characters.");
  return std::string(summary);
}

std::expected<void, AppError> validate_categories_and_tags(const std::vector<std::string>& categories,
                                                           const std::vector<std::string>& tags) {
  bool categories_ok = !categories.empty() && categories.size() <= 3;
  for (const auto& c : categories) categories_ok = categories_ok && is_studio_slug(c, 2, 63);
  if (!categories_ok) return studio_check_refusal("Pick 1 to 3 categories.");
  bool tags_ok = tags.size() <= 10;
  for (const auto& t : tags) tags_ok = tags_ok && is_studio_slug(t, 2, 24);
  if (!tags_ok) return studio_check_refusal("Use at most 10 tags (lowercase letters, digits and dashes, up to 24 characters).");
  return {};
}

}  // namespace qv::backend
