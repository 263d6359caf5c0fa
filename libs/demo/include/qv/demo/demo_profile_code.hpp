#pragma once
// The demo's profile codes: "qv1." followed by the base64url text (no padding) of a compact JSON
// payload with a profile's name, description and mods. Only the demo reads and writes them; the
// real program's codes have their own format.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/backend/shared/app_error.hpp"
#include "qv/platform/json/record.hpp"

namespace qv::demo {

struct ProfileCodeEntry {
  std::string ref;
  std::string version;
  bool enabled = false;
  friend bool operator==(const ProfileCodeEntry&, const ProfileCodeEntry&) = default;
};

struct ProfileCodePayload {
  std::string name;  // as the code carries it (not trimmed)
  std::optional<std::string> description;
  std::vector<ProfileCodeEntry> entries;
  friend bool operator==(const ProfileCodePayload&, const ProfileCodePayload&) = default;
};

// The longest code read, in bytes after trimming; longer texts are refused before decoding.
inline constexpr std::size_t kMaxDemoProfileCodeBytes = 262'144;

// "qv1." and the payload as compact JSON (name, description or null, entries of ref, version,
// enabled) in base64url without padding. Cannot fail.
std::string encode_demo_profile_code(const ProfileCodePayload& payload);

// The payload of a pasted code. The format, base64, JSON and version faults all answer VALIDATION
// "That isn't a valid Quorvel profile code."; the name check and the refs' check answer their own
// texts.
std::expected<ProfileCodePayload, backend::AppError> decode_demo_profile_code(std::string_view code);

}  // namespace qv::demo

template <>
struct qv::json::Record<qv::demo::ProfileCodeEntry> {
  using R = qv::demo::ProfileCodeEntry;
  static constexpr std::string_view name = "ProfileCodeEntry";
  static constexpr auto fields = std::tuple{
      json::field("ref", &R::ref),
      json::field("version", &R::version),
      json::field("enabled", &R::enabled),
  };
};

template <>
struct qv::json::Record<qv::demo::ProfileCodePayload> {
  using R = qv::demo::ProfileCodePayload;
  static constexpr std::string_view name = "ProfileCodePayload";
  static constexpr auto fields = std::tuple{
      json::field("name", &R::name),
      json::field("description", &R::description),
      json::field("entries", &R::entries),
  };
};
