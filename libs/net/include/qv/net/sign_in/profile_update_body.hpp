#pragma once
// The body of PUT "/v1/me/profile": the public profile an account completes on its first sign-in.
#include <optional>
#include <string>

#include "qv/core/session/profile_setup.hpp"

namespace qv::net {

struct ProfileUpdateBody {
  std::string handle;
  std::string display_name;
  std::optional<std::string> bio;  // sent only when given; the profile completion never gives one
  bool show_nsfw = false;
  bool confirm_age = false;        // sent only when confirmed, never as false

  // The profile completion's body: the setup's handle, display name, mature-content switch and
  // age confirmation, no bio.
  static ProfileUpdateBody from_setup(const core::ProfileSetup& setup);

  // Compact JSON, members in this order: "handle", "displayName", "bio" (when given), "showNsfw",
  // "acceptTerms" (always true: the body is only sent once the terms were accepted),
  // "confirmAge" (only as true).
  std::string to_json() const;

  friend bool operator==(const ProfileUpdateBody&, const ProfileUpdateBody&) = default;
};

}  // namespace qv::net
