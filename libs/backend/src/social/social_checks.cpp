#include "qv/backend/social/social_checks.hpp"

#include <fmt/format.h>

#include <set>

#include "qv/backend/shared/user_text.hpp"
#include "qv/core/session/auth_service.hpp"
#include "qv/net/sign_in/identity_config.hpp"
#include "qv/platform/ascii.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::backend {

namespace {

std::unexpected<AppError> social_check_refusal(std::string message) {
  return std::unexpected(AppError{ErrorCode::Validation, std::move(message), std::nullopt});
}

bool is_platform_id_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

std::expected<std::string, AppError> check_platform_id(std::string_view text, std::string_view kind) {
  const std::string_view id = platform::trim(text);
  bool ok = !id.empty() && id.size() <= kMaxPlatformIdBytes;
  for (char c : id) ok = ok && is_platform_id_byte(c);
  if (!ok) return social_check_refusal(fmt::format("That isn't a {} id.", kind));
  return std::string(id);
}

std::expected<std::string, AppError> check_comment_body(std::string_view text) {
  const std::string_view body = platform::trim(text);
  if (body.empty()) return social_check_refusal("A comment can't be empty.");
  if (platform::count_scalars(body) > kMaxCommentChars) {
    return social_check_refusal(fmt::format("A comment can have at most {} characters.", kMaxCommentChars));
  }
  return std::string(body);
}

std::expected<CollectionFields, AppError> check_collection_fields(std::string_view name,
                                                                  const std::optional<std::string>& description) {
  CollectionFields fields;
  fields.name = collapse_white_space(name);
  if (fields.name.empty()) return social_check_refusal("A collection needs a name.");
  if (platform::count_scalars(fields.name) > kMaxCollectionNameChars) {
    return social_check_refusal(fmt::format("Collection names can be at most {} characters.", kMaxCollectionNameChars));
  }
  if (description) {
    const std::string_view trimmed = platform::trim(*description);
    if (platform::count_scalars(trimmed) > kMaxCollectionDescriptionChars) {
      return social_check_refusal(fmt::format("Descriptions can be at most {} characters.", kMaxCollectionDescriptionChars));
    }
    if (!trimmed.empty()) fields.description = std::string(trimmed);
  }
  return fields;
}

std::expected<std::vector<net::CollectionItemBody>, AppError> check_collection_items(
    const std::vector<CollectionItemInput>& items) {
  if (items.size() > kMaxCollectionItems) {
    return social_check_refusal(fmt::format("Collections hold at most {} mods.", kMaxCollectionItems));
  }
  std::vector<net::CollectionItemBody> kept;
  std::set<std::string, std::less<>> seen;
  for (const auto& item : items) {
    auto version_id = check_platform_id(item.version_id, "version");
    if (!version_id) return std::unexpected(std::move(version_id.error()));
    const std::string_view mod_ref = platform::trim(item.mod_ref);
    std::string key = mod_ref.empty() ? *version_id : platform::ascii_lower(mod_ref);
    if (!seen.insert(std::move(key)).second) continue;
    kept.push_back(net::CollectionItemBody{std::move(*version_id), item.options});
  }
  return kept;
}

// The form serializer the sign-in requests use: one rule for every form-encoded text.
std::string form_encode(std::string_view text) { return net::form_urlencode(text); }

std::expected<void, AppError> require_online(const core::AuthService& auth) {
  auto online = auth.require_online();
  if (!online) return std::unexpected(AppError::from_core_error(std::move(online.error())));
  return {};
}

}  // namespace qv::backend
