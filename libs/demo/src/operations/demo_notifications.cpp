// The demo's notification list: pages of the seeded notices and their read marks. Both operations
// stand in for the web service, so they need a signed-in user that is online.
#include <algorithm>
#include <charconv>

#include "qv/backend/shared/random_id.hpp"
#include "qv/demo/demo_backend.hpp"
#include "qv/platform/time.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::demo {

using backend::AsyncResult;
using backend::ErrorCode;

namespace {

constexpr std::size_t kNotificationPageSize = 30;
constexpr std::size_t kMaxMarkedIds = 80;

// The cursor as an offset: none or blank is 0; otherwise an unsigned decimal that fits 64 bits,
// with at most one leading "+".
std::expected<std::uint64_t, AppError> notification_offset(const std::optional<std::string>& cursor) {
  if (!cursor) return 0;
  std::string_view text = platform::trim(*cursor);
  if (text.empty()) return 0;
  if (text.front() == '+') text.remove_prefix(1);
  std::uint64_t offset = 0;
  const auto* end = text.data() + text.size();
  const bool digits_only = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  if (!digits_only || std::from_chars(text.data(), end, offset).ec != std::errc{}) {
    return std::unexpected(demo_error(ErrorCode::Validation, "Invalid cursor."));
  }
  return offset;
}

}  // namespace

AsyncResult<backend::PlatformNotificationPage> DemoBackend::notifications_list(std::optional<std::string> cursor,
                                                                               bool unread_only) {
  if (auto present = require_present_user(); !present) co_return std::unexpected(std::move(present.error()));
  if (auto online = require_online_user(); !online) co_return std::unexpected(std::move(online.error()));
  auto offset = notification_offset(cursor);
  if (!offset) co_return std::unexpected(std::move(offset.error()));

  backend::PlatformNotificationPage page;
  auto locked = lock_state();
  std::vector<const backend::PlatformNotification*> selected;
  for (const auto& notification : locked->notifications) {
    if (!notification.read_at) ++page.unread;
    if (!unread_only || !notification.read_at) selected.push_back(&notification);
  }
  if (*offset < selected.size()) {
    const std::size_t first = static_cast<std::size_t>(*offset);
    const std::size_t count = std::min(kNotificationPageSize, selected.size() - first);
    for (std::size_t i = first; i < first + count; ++i) page.items.push_back(*selected[i]);
    if (first + count < selected.size()) page.next_cursor = std::to_string(first + count);
  }
  co_return page;
}

AsyncResult<backend::NotificationsMarked> DemoBackend::notifications_mark_read(backend::NotificationIds ids) {
  if (auto present = require_present_user(); !present) co_return std::unexpected(std::move(present.error()));
  if (auto online = require_online_user(); !online) co_return std::unexpected(std::move(online.error()));
  if (const auto* word = std::get_if<backend::AllNotifications>(&ids); word != nullptr && word->word != "all") {
    co_return std::unexpected(demo_error(ErrorCode::Validation, R"(Pass "all" or a list of notification ids.)"));
  }
  const auto* listed = std::get_if<std::vector<std::string>>(&ids);
  if (listed != nullptr && listed->size() > kMaxMarkedIds) {
    co_return std::unexpected(demo_error(ErrorCode::Validation, "Mark at most 80 notifications at once."));
  }
  const std::string now = platform::format_rfc3339(platform::now(), 3);
  backend::NotificationsMarked marked;
  auto locked = lock_state();
  for (auto& notification : locked->notifications) {
    if (notification.read_at) continue;
    if (listed != nullptr && std::ranges::find(*listed, notification.id) == listed->end()) continue;
    notification.read_at = now;
    ++marked.updated;
  }
  co_return marked;
}

}  // namespace qv::demo
