#pragma once
// A member of a studio project, or one invited.
#include <optional>
#include <string>
#include "qv/backend/shared/operation_choices.hpp"

namespace qv::backend {

struct StudioMember {
  std::string user_id;
  std::string handle;
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_url;
  MemberRole role = MemberRole::uploader;
  bool pending = false;  // invited, not accepted yet
  friend bool operator==(const StudioMember&, const StudioMember&) = default;
};

}  // namespace qv::backend
