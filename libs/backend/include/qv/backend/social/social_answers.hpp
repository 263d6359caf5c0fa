#pragma once
// The answers of the comment operations.
#include <optional>
#include <string>

namespace qv::backend {

// A comment just posted.
struct PostedComment {
  std::string id;
  std::string body_html;
  std::string created_at;
  std::optional<std::string> parent_id;
  friend bool operator==(const PostedComment&, const PostedComment&) = default;
};

// A comment just edited.
struct EditedComment {
  std::string body_html;
  std::string edited_at;  // RFC 3339, UTC
  friend bool operator==(const EditedComment&, const EditedComment&) = default;
};

}  // namespace qv::backend
