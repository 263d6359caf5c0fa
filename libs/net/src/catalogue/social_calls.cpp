#include "qv/net/catalogue/social_calls.hpp"

#include <fmt/format.h>

#include "qv/net/catalogue/catalogue_calls.hpp"
#include "qv/net/client/reply_decoders.hpp"
#include "qv/net/client/request_bodies.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/overloaded.hpp"

namespace qv::net {
namespace {

std::string rating_path(std::string_view owner, std::string_view slug) {
  return fmt::format("/v1/mods/{}/{}/rating", urlencode_form_value(owner), urlencode_form_value(slug));
}

void write_bool_field(ObjectWriter& w, std::string_view key, bool value) { w.key(key) += value ? "true" : "false"; }

// Sends a request that needs a signed-in user; the answer's body is not read.
NetTask<void> send_unread(const ApiClient& client, std::string method, std::string path,
                          std::optional<std::string> body) {
  auto answer = co_await client.request(std::move(method), std::move(path), std::move(body), true);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return std::expected<void, NetError>{};
}

std::string follow_body(std::string_view kind, std::string_view target) {
  std::string out;
  ObjectWriter w(out);
  write_json_text_field(w, "targetKind", kind);
  write_json_text_field(w, "target", target);
  w.finish();
  return out;
}

NetTask<json::JsonValue> rating_put_exchange(ApiClient client, std::string owner, std::string slug, std::uint8_t stars,
                              std::string version_id) {
  std::string body;
  ObjectWriter w(body);
  json::write_unsigned(stars, w.key("stars"));
  write_json_text_field(w, "versionId", version_id);
  w.finish();
  auto answer = co_await client.request("PUT", rating_path(owner, slug), std::move(body), true);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return decode_json_body(*answer);
}

NetTask<void> rating_delete_exchange(ApiClient client, std::string owner, std::string slug) {
  co_return co_await send_unread(client, "DELETE", rating_path(owner, slug), std::nullopt);
}

NetTask<void> follow_exchange(ApiClient client, std::string kind, std::string target, bool on) {
  co_return co_await send_unread(client, on ? "POST" : "DELETE", "/v1/follow", follow_body(kind, target));
}

NetTask<std::string> comment_exchange(ApiClient client, std::string owner, std::string slug, std::string body,
                                  std::optional<std::string> parent_id) {
  std::string text;
  ObjectWriter w(text);
  write_json_text_field(w, "bodyMd", body);
  if (parent_id) write_json_text_field(w, "parentId", *parent_id);
  w.finish();
  auto path = fmt::format("/v1/mods/{}/{}/comments", urlencode_form_value(owner), urlencode_form_value(slug));
  auto answer = co_await client.request("POST", std::move(path), std::move(text), true);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  auto value = decode_json_body(*answer);
  if (!value) co_return std::unexpected(std::move(value.error()));
  const json::JsonValue* id = value->find("id");
  if (id == nullptr || !id->is_string()) {
    co_return std::unexpected(
        NetError::unexpected_response(fmt::format("/v1/mods/{}/{}/comments", owner, slug), "missing comment id"));
  }
  co_return *id->as_string();
}

NetTask<void> pin_exchange(ApiClient client, std::string comment_id, bool pinned) {
  std::string body;
  ObjectWriter w(body);
  write_bool_field(w, "pinned", pinned);
  w.finish();
  co_return co_await send_unread(client, "PUT", fmt::format("/v1/comments/{}/pin", urlencode_form_value(comment_id)),
                                 std::move(body));
}

NetTask<void> report_exchange(ApiClient client, std::string kind, std::string subject_id, std::string reason,
                             std::optional<std::string> details) {
  std::string body;
  ObjectWriter w(body);
  write_json_text_field(w, "subjectKind", kind);
  write_json_text_field(w, "subjectId", subject_id);
  write_json_text_field(w, "reason", reason);
  if (details) write_json_text_field(w, "details", *details);
  w.finish();
  co_return co_await send_unread(client, "POST", "/v1/reports", std::move(body));
}

NetTask<CompatReportResult> compat_report_exchange(ApiClient client, std::string version_id, std::string build, bool works) {
  std::string body;
  ObjectWriter w(body);
  write_json_text_field(w, "build", build);
  write_bool_field(w, "works", works);
  w.finish();
  auto path = fmt::format("/v1/versions/{}/compat-reports", urlencode_form_value(version_id));
  // An answer that does not read names the address the report went to, wherever a redirect led.
  auto address = client.api_url(path);
  auto answer = co_await client.request("POST", std::move(path), std::move(body), true);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  if (address) answer->url = std::move(*address);
  co_return decode_record_body<CompatReportResult>(*answer);
}

}  // namespace

core_types::CoreError rating_range_error() { return core_types::CoreError::validation("Ratings are 1 to 5 stars."); }

std::optional<std::string> json_string_value(std::optional<json::JsonValue> value) {
  if (!value) return std::nullopt;
  std::string* text = value->as_string();
  if (text == nullptr) return std::nullopt;
  return std::move(*text);
}

NetTask<json::JsonValue> ApiClient::rate_mod(std::string owner, std::string slug, std::uint8_t stars,
                                             std::string version_id) const {
  return rating_put_exchange(*this, std::move(owner), std::move(slug), stars, std::move(version_id));
}

NetTask<void> ApiClient::clear_rating(std::string owner, std::string slug) const {
  return rating_delete_exchange(*this, std::move(owner), std::move(slug));
}

NetTask<void> ApiClient::set_follow(std::string kind, std::string target, bool on) const {
  return follow_exchange(*this, std::move(kind), std::move(target), on);
}

NetTask<std::string> ApiClient::post_comment(std::string owner, std::string slug, std::string body,
                                             std::optional<std::string> parent_id) const {
  return comment_exchange(*this, std::move(owner), std::move(slug), std::move(body), std::move(parent_id));
}

NetTask<void> ApiClient::pin_comment(std::string comment_id, bool pinned) const {
  return pin_exchange(*this, std::move(comment_id), pinned);
}

NetTask<void> ApiClient::report_content(std::string kind, std::string subject_id, std::string reason,
                                        std::optional<std::string> details) const {
  return report_exchange(*this, std::move(kind), std::move(subject_id), std::move(reason), std::move(details));
}

NetTask<CompatReportResult> ApiClient::report_compat(std::string version_id, std::string build, bool works) const {
  return compat_report_exchange(*this, std::move(version_id), std::move(build), works);
}

asio::awaitable<core_types::CoreResult<core_types::SocialReply>> run_social_request(ApiClient client,
                                                                        core_types::SocialRequest request) {
  using Reply = core_types::CoreResult<core_types::SocialReply>;
  auto done = [](std::expected<void, NetError> sent) -> Reply {
    if (!sent) return std::unexpected(core_error_from_net(std::move(sent.error())));
    return core_types::social_reply::Done{};
  };
  if (auto* rate = std::get_if<core::social::Rate>(&request)) {
    if (!rate->stars) co_return done(co_await client.clear_rating(rate->owner, rate->slug));
    if (*rate->stars < 1 || *rate->stars > 5) co_return std::unexpected(rating_range_error());
    // (Named first: GCC mishandles braced temporaries inside a co_await expression.)
    manifest::RefParts mod_ref{rate->owner, rate->slug};
    auto version_id = co_await find_version_id(client, std::move(mod_ref), std::nullopt);
    if (!version_id) co_return std::unexpected(std::move(version_id.error()));
    auto rated = co_await client.rate_mod(rate->owner, rate->slug, *rate->stars, std::move(*version_id));
    if (!rated) co_return std::unexpected(core_error_from_net(std::move(rated.error())));
    co_return core_types::social_reply::Done{};
  }
  if (auto* follow = std::get_if<core::social::Follow>(&request)) {
    auto kind = json_string_value(core_types::follow_target_kind_json(follow->kind)).value_or(std::string());
    co_return done(co_await client.set_follow(std::move(kind), follow->target, follow->on));
  }
  if (auto* comment = std::get_if<core::social::Comment>(&request)) {
    auto id = co_await client.post_comment(comment->owner, comment->slug, comment->body, comment->parent_id);
    if (!id) co_return std::unexpected(core_error_from_net(std::move(id.error())));
    co_return core_types::social_reply::CommentPosted{std::move(*id)};
  }
  if (auto* report = std::get_if<core::social::ReportContent>(&request)) {
    auto kind = json_string_value(core_types::report_subject_kind_json(report->kind)).value_or(std::string());
    co_return done(co_await client.report_content(std::move(kind), report->subject_id, report->reason, report->details));
  }
  if (auto* pin = std::get_if<core::social::PinComment>(&request)) {
    co_return done(co_await client.pin_comment(pin->comment_id, pin->pinned));
  }
  auto& compat = std::get<core::social::CompatReport>(request);
  auto result = co_await client.report_compat(compat.version_id, compat.build.to_string(), compat.works);
  if (!result) co_return std::unexpected(core_error_from_net(std::move(result.error())));
  auto build = manifest::parse_build_version(result->build);
  co_return core_types::social_reply::CompatReport{build ? std::move(*build) : compat.build, result->votes_up,
                                             result->votes_down};
}

}  // namespace qv::net
