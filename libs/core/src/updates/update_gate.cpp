#include "qv/core/updates/update_gate.hpp"

#include <array>

#include "qv/platform/unicode.hpp"

namespace qv::core {

namespace {

std::optional<platform::Version> version_of(const json::JsonValue& value) {
  const std::string* text = value.as_string();
  if (!text) return std::nullopt;
  std::string_view rest = platform::trim(*text);
  if (rest.starts_with('v')) rest.remove_prefix(1);
  auto version = platform::Version::parse(rest);
  if (!version) return std::nullopt;
  return std::move(*version);
}

bool flag(const json::Object& object, std::string_view key) {
  const json::JsonValue* value = object.find(key);
  const bool* b = value ? value->as_bool() : nullptr;
  return b && *b;
}

// Stores `next`, reporting whether it differs from what was stored.
bool store(std::optional<platform::Version>& stored, std::optional<platform::Version> next) {
  const bool changed = stored != next;
  stored = std::move(next);
  return changed;
}

}  // namespace

UpdateNotice parse_update_notice(const json::JsonValue& release) {
  UpdateNotice notice;
  const json::Object* object = release.as_object();
  if (!object) return notice;
  constexpr std::array<std::string_view, 3> keys{"minSupportedVersion", "min_supported_version", "minSupported"};
  for (std::string_view key : keys) {
    const json::JsonValue* value = object->find(key);
    if (!value) continue;
    if (auto version = version_of(*value)) {
      notice.min_supported = std::move(version);
      break;
    }
  }
  notice.critical = flag(*object, "critical");
  notice.forced = flag(*object, "forced");
  return notice;
}

std::optional<platform::Version> effective_min_supported(const platform::Version& release, const UpdateNotice& notice) {
  if (notice.min_supported) return notice.min_supported;
  if (notice.forced) return release;
  return std::nullopt;
}

GateUpdate choose_gate_update(const json::JsonValue& release, std::optional<std::string_view> version_text, int mode) {
  if (!version_text) {
    if (mode == 0) return gate_update::Clear{};
    return gate_update::Keep{};
  }
  std::string_view text = platform::trim(*version_text);
  while (text.starts_with('v')) text.remove_prefix(1);
  auto version = platform::Version::parse(text);
  if (!version) return gate_update::Keep{};
  if (mode == 2) return gate_update::Raise{std::move(*version), parse_update_notice(release)};
  return gate_update::Replace{std::move(*version), parse_update_notice(release)};
}

bool UpdateGateState::raise_min_supported(const GateUpdate& update) {
  if (std::holds_alternative<gate_update::Clear>(update)) return store(min_supported, std::nullopt);
  if (const auto* replace = std::get_if<gate_update::Replace>(&update)) {
    return store(min_supported, effective_min_supported(replace->release, replace->notice));
  }
  if (const auto* raise = std::get_if<gate_update::Raise>(&update)) {
    auto next = effective_min_supported(raise->release, raise->notice);
    if (!next || (min_supported && *next <= *min_supported)) return false;
    return store(min_supported, std::move(next));
  }
  return false;  // Keep
}

}  // namespace qv::core
