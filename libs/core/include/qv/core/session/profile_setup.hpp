#pragma once
// What the user enters to complete a new account's public profile after the first sign-in.
#include <string>
#include <string_view>

namespace qv::core {

// The refusals of a setup without one of the two consents.
inline constexpr std::string_view kAcceptTermsText = "You need to accept the terms to continue.";
inline constexpr std::string_view kConfirmAgeText = "Confirm that you're old enough to use Quorvel to continue.";

struct ProfileSetup {
  std::string handle;
  std::string display_name;
  bool show_nsfw = false;
  bool accept_terms = false;
  bool confirm_age = false;
  friend bool operator==(const ProfileSetup&, const ProfileSetup&) = default;
};

}  // namespace qv::core
