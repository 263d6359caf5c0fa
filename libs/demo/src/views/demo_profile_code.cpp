#include "qv/demo/demo_profile_code.hpp"

#include "qv/backend/shared/display_texts.hpp"
#include "qv/backend/shared/mod_ref_parsing.hpp"
#include "qv/backend/shared/user_text.hpp"
#include "qv/platform/crypto/base64.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/semver.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::demo {

namespace {

constexpr std::string_view kDemoCodeTag = "qv1.";
constexpr std::size_t kMaxCodeNameChars = 60;

std::unexpected<backend::AppError> invalid_code() { return std::unexpected(backend::invalid_profile_code_error()); }

}  // namespace

std::string encode_demo_profile_code(const ProfileCodePayload& payload) {
  std::string text = "{\"name\":";
  json::write_string(payload.name, text);
  text += ",\"description\":";
  if (payload.description) {
    json::write_string(*payload.description, text);
  } else {
    text += "null";
  }
  text += ",\"entries\":[";
  bool first = true;
  for (const auto& entry : payload.entries) {
    if (!first) text += ',';
    first = false;
    text += "{\"ref\":";
    json::write_string(entry.ref, text);
    text += ",\"version\":";
    json::write_string(entry.version, text);
    text += entry.enabled ? ",\"enabled\":true}" : ",\"enabled\":false}";
  }
  text += "]}";
  return std::string(kDemoCodeTag) + platform::base64url_encode(text);
}

std::expected<ProfileCodePayload, backend::AppError> decode_demo_profile_code(std::string_view code) {
  const std::string_view trimmed = platform::trim(code);
  // The size is bounded before any decoding work.
  if (trimmed.size() < kDemoCodeTag.size() || trimmed.size() > kMaxDemoProfileCodeBytes) return invalid_code();
  if (!trimmed.starts_with(kDemoCodeTag)) return invalid_code();
  const std::string_view body = trimmed.substr(kDemoCodeTag.size());
  // The shared reader also takes "=" padding; the demo's codes never carry it.
  if (body.find('=') != std::string_view::npos) return invalid_code();
  auto bytes = platform::base64url_decode(body);
  if (!bytes) return invalid_code();
  const std::string_view json_text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // The parser holds the text to the JSON layer's nesting limit (also inside members the payload
  // ignores); the record reader then refuses repeated keys and reads the payload's shape.
  if (!json::parse(json_text)) return invalid_code();
  auto payload = json::from_text<ProfileCodePayload>(json_text);
  if (!payload) return invalid_code();
  if (auto name = backend::validate_required_text(payload->name, "Profile name", kMaxCodeNameChars); !name) {
    return std::unexpected(std::move(name.error()));
  }
  for (const auto& entry : payload->entries) {
    if (auto split = backend::split_mod_ref(entry.ref); !split) return std::unexpected(std::move(split.error()));
    if (!platform::Version::parse(entry.version)) return invalid_code();
  }
  return std::move(*payload);
}

}  // namespace qv::demo
