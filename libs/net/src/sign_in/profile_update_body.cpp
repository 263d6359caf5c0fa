#include "qv/net/sign_in/profile_update_body.hpp"

#include "qv/net/client/request_bodies.hpp"

namespace qv::net {

ProfileUpdateBody ProfileUpdateBody::from_setup(const core::ProfileSetup& setup) {
  return ProfileUpdateBody{setup.handle, setup.display_name, std::nullopt, setup.show_nsfw, setup.confirm_age};
}

std::string ProfileUpdateBody::to_json() const {
  std::string out;
  ObjectWriter body(out);
  write_json_text_field(body, "handle", handle);
  write_json_text_field(body, "displayName", display_name);
  if (bio) write_json_text_field(body, "bio", *bio);
  body.key("showNsfw") += show_nsfw ? "true" : "false";
  body.key("acceptTerms") += "true";
  if (confirm_age) write_confirm_age_field(body, true);
  body.finish();
  return out;
}

}  // namespace qv::net
