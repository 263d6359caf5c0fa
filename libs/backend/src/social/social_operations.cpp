#include "qv/backend/real_backend/real_backend.hpp"

// Ratings, follows, reports and comments of the signed-in user. Each operation runs one frame:
// the account guard, its own argument checks, the online gate and one request, either through
// the core's social gate and the platform interface (ratings, follows, reports, pins) or straight
// through the web API client (posting, editing and deleting comments). Both are awaited. Nothing
// is kept locally.
#include <fmt/format.h>

#include "qv/backend/shared/mod_ref_parsing.hpp"
#include "qv/backend/shared/reshape.hpp"
#include "qv/backend/social/social_answers.hpp"
#include "qv/backend/social/social_checks.hpp"
#include "qv/backend/social/social_reply_records.hpp"
#include "qv/core/session/auth_service.hpp"
#include "qv/core/session/social_gate.hpp"
#include "qv/net/client/net_error.hpp"
#include "qv/net/client/platform_client.hpp"
#include "qv/net/client/reply_decoders.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::backend {

namespace {

// What the social requests take from the wired services, copied so that they outlive nothing.
struct SocialServices {
  std::shared_ptr<core::AuthService> auth;
  std::shared_ptr<net::PlatformClient> platform;
};

std::unexpected<AppError> social_refusal(std::string message) {
  return std::unexpected(AppError{ErrorCode::Validation, std::move(message), std::nullopt});
}

std::expected<SocialServices, AppError> social_services(const RealBackend& backend) {
  auto wired = backend.services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  const WiredServices& w = wired->get();
  if (!w.auth || !w.platform) {
    return std::unexpected(AppError{ErrorCode::Internal, "The web API client is not running.", std::nullopt});
  }
  return SocialServices{w.auth, w.platform};
}

AppError social_net_failure(net::NetError error) {
  return AppError::from_core_error(net::core_error_from_net(std::move(error)));
}

// The request through the core's gate; the reply's content is not used. The services are held
// until the gate's task ends.
asio::awaitable<std::expected<void, AppError>> send_social_request(SocialServices services,
                                                                   core_types::SocialRequest request) {
  auto sending = core::social_platform(*services.auth, *services.platform, std::move(request));
  auto sent = co_await std::move(sending);
  if (!sent) co_return std::unexpected(AppError::from_core_error(std::move(sent.error())));
  co_return std::expected<void, AppError>{};
}

// A kind handed to the platform interface by its name.
template <class Core, class Page>
std::expected<Core, AppError> core_kind(Page kind) {
  return reshape<Core>(json::JsonValue(std::string(json::name_of(kind))));
}

}  // namespace

AsyncResult<void> RealBackend::social_rate(std::string mod_ref, std::optional<std::uint8_t> stars) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto parsed = parse_mod_ref(mod_ref);
  if (!parsed) co_return std::unexpected(std::move(parsed.error()));
  if (stars && (*stars < 1 || *stars > 5)) co_return social_refusal("A rating has 1 to 5 stars.");
  auto services = social_services(*this);
  if (!services) co_return std::unexpected(std::move(services.error()));
  core_types::SocialRequest request = core::social::Rate{std::move(parsed->owner), std::move(parsed->slug), stars};
  auto sending = send_social_request(std::move(*services), std::move(request));
  co_return co_await std::move(sending);
}

AsyncResult<void> RealBackend::social_follow(FollowTargetKind target_kind, std::string target, bool on) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto kind = core_kind<core_types::FollowTargetKind>(target_kind);
  if (!kind) co_return std::unexpected(std::move(kind.error()));
  const std::string_view trimmed = platform::trim(target);
  if (trimmed.empty()) co_return social_refusal("Nothing to follow.");
  auto services = social_services(*this);
  if (!services) co_return std::unexpected(std::move(services.error()));
  core_types::SocialRequest request = core::social::Follow{std::string(trimmed), *kind, on};
  auto sending = send_social_request(std::move(*services), std::move(request));
  co_return co_await std::move(sending);
}

AsyncResult<void> RealBackend::social_report(ReportSubjectKind subject_kind, std::string subject_id, std::string reason,
                                             std::optional<std::string> details) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto kind = core_kind<core_types::ReportSubjectKind>(subject_kind);
  if (!kind) co_return std::unexpected(std::move(kind.error()));
  const std::string_view trimmed_reason = platform::trim(reason);
  if (platform::trim(subject_id).empty() || trimmed_reason.empty()) {
    co_return social_refusal("A report needs a subject and a reason.");
  }
  std::optional<std::string> kept_details;
  if (details) {
    const std::string_view trimmed = platform::trim(*details);
    if (!trimmed.empty()) kept_details = std::string(trimmed);
  }
  auto services = social_services(*this);
  if (!services) co_return std::unexpected(std::move(services.error()));
  // The subject id goes out as the page gave it.
  core::social::ReportContent report;
  report.kind = *kind;
  report.subject_id = std::move(subject_id);
  report.reason = std::string(trimmed_reason);
  report.details = std::move(kept_details);
  auto sending = send_social_request(std::move(*services), core_types::SocialRequest(std::move(report)));
  co_return co_await std::move(sending);
}

AsyncResult<PostedComment> RealBackend::social_comment(std::string mod_ref, std::string body,
                                                       std::optional<std::string> parent_id) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto parsed = parse_mod_ref(mod_ref);
  if (!parsed) co_return std::unexpected(std::move(parsed.error()));
  auto text = check_comment_body(body);
  if (!text) co_return std::unexpected(std::move(text.error()));
  std::optional<std::string> parent;
  if (parent_id) {
    auto checked = check_platform_id(*parent_id, "comment");
    if (!checked) co_return std::unexpected(std::move(checked.error()));
    parent = std::move(*checked);
  }
  auto services = social_services(*this);
  if (!services) co_return std::unexpected(std::move(services.error()));
  if (auto online = require_online(*services->auth); !online) co_return std::unexpected(std::move(online.error()));

  json::Object request;
  request.insert_or_assign("bodyMd", std::move(*text));
  request.insert_or_assign("parentId", parent ? json::JsonValue(std::move(*parent)) : json::JsonValue(nullptr));
  std::string path = fmt::format("/v1/mods/{}/{}/comments", form_encode(parsed->owner), form_encode(parsed->slug));
  const net::ApiClient client = services->platform->client();
  auto sending = client.send_with_body("POST", std::move(path), json::JsonValue(std::move(request)), true);
  auto answer = co_await std::move(sending);
  if (!answer) co_return std::unexpected(social_net_failure(std::move(answer.error())));
  auto posted = net::decode_record_body<PostedComment>(*answer);
  if (!posted) co_return std::unexpected(social_net_failure(std::move(posted.error())));
  co_return std::move(*posted);
}

AsyncResult<void> RealBackend::social_comment_pin(std::string comment_id, bool pinned) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  const std::string_view id = platform::trim(comment_id);
  // Pins take any id the service may have given; an id of dots alone would be resolved away as a
  // path segment and send the request elsewhere, so it counts as no id at all.
  if (id.find_first_not_of('.') == std::string_view::npos) co_return social_refusal("Choose a comment to pin.");
  auto services = social_services(*this);
  if (!services) co_return std::unexpected(std::move(services.error()));
  // The platform interface places the id into its path as it fills every path segment it sends:
  // a space as "%20", not as the "+" of the comment and collection paths sent from here.
  core_types::SocialRequest request = core::social::PinComment{std::string(id), pinned};
  auto sending = send_social_request(std::move(*services), std::move(request));
  co_return co_await std::move(sending);
}

AsyncResult<EditedComment> RealBackend::social_comment_edit(std::string comment_id, std::string body) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto id = check_platform_id(comment_id, "comment");
  if (!id) co_return std::unexpected(std::move(id.error()));
  auto text = check_comment_body(body);
  if (!text) co_return std::unexpected(std::move(text.error()));
  auto services = social_services(*this);
  if (!services) co_return std::unexpected(std::move(services.error()));
  if (auto online = require_online(*services->auth); !online) co_return std::unexpected(std::move(online.error()));

  json::Object request;
  request.insert_or_assign("bodyMd", std::move(*text));
  const net::ApiClient client = services->platform->client();
  auto sending = client.send_with_body("PATCH", "/v1/comments/" + form_encode(*id), json::JsonValue(std::move(request)), true);
  auto answer = co_await std::move(sending);
  if (!answer) co_return std::unexpected(social_net_failure(std::move(answer.error())));
  auto edited = net::decode_record_body<EditedComment>(*answer);
  if (!edited) co_return std::unexpected(social_net_failure(std::move(edited.error())));
  co_return std::move(*edited);
}

AsyncResult<void> RealBackend::social_comment_delete(std::string comment_id) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto id = check_platform_id(comment_id, "comment");
  if (!id) co_return std::unexpected(std::move(id.error()));
  auto services = social_services(*this);
  if (!services) co_return std::unexpected(std::move(services.error()));
  if (auto online = require_online(*services->auth); !online) co_return std::unexpected(std::move(online.error()));
  const net::ApiClient client = services->platform->client();
  auto sending = client.send("DELETE", "/v1/comments/" + form_encode(*id), true);
  auto answer = co_await std::move(sending);
  if (!answer) co_return std::unexpected(social_net_failure(std::move(answer.error())));
  co_return std::expected<void, AppError>{};
}

}  // namespace qv::backend
