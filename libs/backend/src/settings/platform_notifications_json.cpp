#include "qv/backend/settings/platform_notifications_json.hpp"

#include "qv/platform/json/write.hpp"

namespace qv::backend {

json::Status read_json(json::Reader& r, NotificationIds& out) {
  return json::read_untagged(r, "NotificationIds", [&](const json::JsonValue& held) {
    std::vector<std::string> ids;
    if (json::try_read(held, ids)) {
      out = std::move(ids);
      return true;
    }
    std::string word;
    if (json::try_read(held, word)) {
      out = AllNotifications{std::move(word)};
      return true;
    }
    return false;
  });
}

namespace {

void write_optional_text(const std::optional<std::string>& text, std::string& out) {
  if (text) {
    json::write_string(*text, out);
  } else {
    out += "null";
  }
}

}  // namespace

std::string notification_page_to_json(const PlatformNotificationPage& page) {
  std::string out = R"({"items":[)";
  bool first = true;
  for (const auto& n : page.items) {
    if (!first) out += ',';
    first = false;
    out += R"({"id":)";
    json::write_string(n.id, out);
    out += R"(,"type":)";
    json::write_string(n.type, out);
    out += R"(,"title":)";
    json::write_string(n.title, out);
    out += R"(,"body":)";
    json::write_string(n.body, out);
    out += R"(,"href":)";
    write_optional_text(n.href, out);
    out += R"(,"readAt":)";
    write_optional_text(n.read_at, out);
    out += R"(,"createdAt":)";
    json::write_string(n.created_at, out);
    out += '}';
  }
  out += R"(],"nextCursor":)";
  write_optional_text(page.next_cursor, out);
  out += R"(,"unread":)";
  json::write_unsigned(page.unread, out);
  out += '}';
  return out;
}

std::string notifications_marked_to_json(const NotificationsMarked& marked) {
  std::string out = R"({"updated":)";
  json::write_unsigned(marked.updated, out);
  out += '}';
  return out;
}

}  // namespace qv::backend
