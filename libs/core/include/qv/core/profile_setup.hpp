#pragma once
// What the user enters to complete a new account's public profile after the first sign-in.
#include <string>

namespace qv::core {

struct ProfileSetup {
  std::string handle;
  std::string display_name;
  bool show_nsfw = false;
  bool accept_terms = false;
  bool confirm_age = false;
  friend bool operator==(const ProfileSetup&, const ProfileSetup&) = default;
};

}  // namespace qv::core
