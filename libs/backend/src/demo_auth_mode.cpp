#include "qv/backend/demo_auth_mode.hpp"

#include "qv/platform/system/known_folders.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::backend {

DemoAuthMode read_demo_auth_flag() {
  const auto value = platform::system_environment()("QUORVEL_DEMO_AUTH");
  if (!value || !platform::is_valid_utf8(*value)) return DemoAuthMode::off;
  if (*value == "signedIn") return DemoAuthMode::signed_in;
  if (*value == "newUser") return DemoAuthMode::new_user;
  return DemoAuthMode::off;
}

}  // namespace qv::backend
