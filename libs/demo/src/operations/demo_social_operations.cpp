// The demo's ratings, follows, reports and comments: recorded in the demo state, never sent
// anywhere. A comment the user posted in this run is the only one the demo lets them change.
#include <algorithm>

#include <fmt/format.h>

#include "qv/backend/backend_records.hpp"
#include "qv/backend/shared/display_texts.hpp"
#include "qv/backend/shared/mod_ref_parsing.hpp"
#include "qv/backend/social/social_answers.hpp"
#include "qv/demo/demo_backend.hpp"
#include "qv/demo/demo_collections.hpp"
#include "qv/demo/demo_ids.hpp"
#include "qv/demo/demo_texts.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::demo {

using backend::AsyncResult;
using backend::ErrorCode;

namespace {

constexpr std::size_t kMaxCommentChars = 5000;
constexpr std::size_t kMaxFollowTargetBytes = 64;
constexpr std::size_t kMaxReasonBytes = 64;
constexpr std::size_t kMaxReportDetailsChars = 2000;
constexpr std::size_t kMaxPinnedIdBytes = 64;

bool handle_text(std::string_view text) {
  auto allowed = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; };
  return text.size() >= 2 && text.size() <= 39 && text.front() != '-' && std::ranges::all_of(text, allowed);
}

bool short_text(std::string_view text) { return text.size() <= kMaxFollowTargetBytes && !platform::trim(text).empty(); }

std::expected<std::string, AppError> checked_comment_body(std::string_view body) {
  const std::string_view trimmed = platform::trim(body);
  if (trimmed.empty() || platform::count_scalars(trimmed) > kMaxCommentChars) {
    return std::unexpected(demo_error(ErrorCode::Validation, "Comments are 1 to 5,000 characters."));
  }
  return std::string(trimmed);
}

AppError not_own_comment() { return demo_error(ErrorCode::PermissionDenied, "You can only change your own comments."); }

}  // namespace

AsyncResult<void> DemoBackend::social_rate(std::string mod_ref, std::optional<std::uint8_t> stars) {
  if (auto user = require_online_user(); !user) co_return std::unexpected(std::move(user.error()));
  if (auto split = backend::split_mod_ref(mod_ref); !split) co_return std::unexpected(std::move(split.error()));
  if (stars && (*stars < 1 || *stars > 5)) co_return std::unexpected(demo_error(ErrorCode::Validation, "Ratings are 1 to 5 stars."));
  {
    auto locked = lock_state();
    if (locked->find_library_mod(mod_ref) == nullptr) {
      co_return std::unexpected(demo_error(ErrorCode::PermissionDenied, "Install the mod before rating it."));
    }
    if (stars) {
      locked->social.ratings[mod_ref] = *stars;
    } else {
      locked->social.ratings.erase(mod_ref);
    }
  }
  co_return std::expected<void, AppError>{};
}

AsyncResult<void> DemoBackend::social_follow(backend::FollowTargetKind kind, std::string target, bool on) {
  if (auto user = require_online_user(); !user) co_return std::unexpected(std::move(user.error()));
  const bool user_kind = kind == backend::FollowTargetKind::user;
  const bool accepted = user_kind ? (handle_text(target) || short_text(target))
                                  : (backend::split_mod_ref(target).has_value() || short_text(target));
  if (!accepted) co_return std::unexpected(demo_error(ErrorCode::Validation, "Nothing to follow."));
  {
    auto locked = lock_state();
    locked->social.follows[fmt::format("{}:{}", backend::follow_target_kind_debug_text(kind), target)] = on;
  }
  co_return std::expected<void, AppError>{};
}

AsyncResult<void> DemoBackend::social_report(backend::ReportSubjectKind, std::string subject_id, std::string reason,
                                             std::optional<std::string> details) {
  if (auto user = require_online_user(); !user) co_return std::unexpected(std::move(user.error()));
  if (platform::trim(subject_id).empty() || platform::trim(reason).empty() || reason.size() > kMaxReasonBytes) {
    co_return std::unexpected(demo_error(ErrorCode::Validation, "Pick a reason for the report."));
  }
  if (details && platform::count_scalars(*details) > kMaxReportDetailsChars) {
    co_return std::unexpected(demo_error(ErrorCode::Validation, "Details can be at most 2,000 characters."));
  }
  {
    auto locked = lock_state();
    ++locked->report_count;
  }
  co_return std::expected<void, AppError>{};
}

AsyncResult<backend::PostedComment> DemoBackend::social_comment(std::string mod_ref, std::string body,
                                                                std::optional<std::string> parent_id) {
  if (auto user = require_online_user(); !user) co_return std::unexpected(std::move(user.error()));
  if (auto split = backend::split_mod_ref(mod_ref); !split) co_return std::unexpected(std::move(split.error()));
  auto text = checked_comment_body(body);
  if (!text) co_return std::unexpected(std::move(text.error()));
  std::optional<std::string> parent;
  if (parent_id) {
    const std::string_view trimmed = platform::trim(*parent_id);
    if (trimmed.empty()) co_return std::unexpected(demo_error(ErrorCode::Validation, "Invalid reply target."));
    parent = std::string(trimmed);
  }
  backend::PostedComment posted;
  {
    auto locked = lock_state();
    const std::uint64_t count = ++locked->comment_seq;
    const std::string seed = fmt::format("{}|{}|{}|{}", mod_ref, *text, demo_now_text(), count);
    posted.id = "cmt_" + hash16(seed);
    locked->social.comments[posted.id] = *text;
  }
  posted.body_html = demo_comment_html(*text);
  posted.created_at = demo_now_text();
  posted.parent_id = std::move(parent);
  co_return posted;
}

AsyncResult<void> DemoBackend::social_comment_pin(std::string comment_id, bool) {
  if (auto user = require_online_user(); !user) co_return std::unexpected(std::move(user.error()));
  if (platform::trim(comment_id).empty() || comment_id.size() > kMaxPinnedIdBytes) {
    co_return std::unexpected(demo_error(ErrorCode::Validation, "Choose a comment to pin."));
  }
  co_return std::expected<void, AppError>{};
}

AsyncResult<backend::EditedComment> DemoBackend::social_comment_edit(std::string comment_id, std::string body) {
  if (auto user = require_online_user(); !user) co_return std::unexpected(std::move(user.error()));
  auto text = checked_comment_body(body);
  if (!text) co_return std::unexpected(std::move(text.error()));
  {
    auto locked = lock_state();
    auto found = locked->social.comments.find(std::string(platform::trim(comment_id)));
    if (found == locked->social.comments.end()) co_return std::unexpected(not_own_comment());
    found->second = *text;
  }
  co_return backend::EditedComment{demo_comment_html(*text), demo_now_text()};
}

AsyncResult<void> DemoBackend::social_comment_delete(std::string comment_id) {
  if (auto user = require_online_user(); !user) co_return std::unexpected(std::move(user.error()));
  {
    auto locked = lock_state();
    if (locked->social.comments.erase(std::string(platform::trim(comment_id))) == 0) co_return std::unexpected(not_own_comment());
  }
  co_return std::expected<void, AppError>{};
}

}  // namespace qv::demo
