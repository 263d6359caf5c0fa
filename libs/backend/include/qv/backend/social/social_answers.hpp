#pragma once
// The answers of the comment operations.
#include <optional>
#include <string>

namespace qv::backend {

// A comment just posted.
struct PostedComment {
  std::string id;
  std::optional<std::string> parent_id;
  std::string body_html;
  std::string created_at;
  friend bool operator==(const PostedComment&, const PostedComment&) = default;
};

// A comment just edited.
struct EditedComment {
  std::string body_html;
  std::string edited_at;  // RFC 3339, UTC
  friend bool operator==(const EditedComment&, const EditedComment&) = default;
};

}  // namespace qv::backend
