// The public entry points of the readers, over JSON text and parsed values.
#include "qv/manifest/writers/stored_records.hpp"

#include "qv/manifest/manifest_reader.hpp"
#include "qv/manifest/options/option_values_json.hpp"
#include "qv/platform/json/parse.hpp"
#include "records.hpp"

namespace qv::manifest {
namespace {

template <typename T, typename F>
std::expected<T, std::string> from_text(std::string_view text, F read_one) {
  T out{};
  auto status = json::read_text(text, [&](json::Reader& r) -> json::Status {
    auto value = read_one(r);
    if (!value) return std::unexpected(std::move(value.error()));
    out = std::move(*value);
    return {};
  });
  if (!status) return std::unexpected(status.error().to_string());
  return out;
}

template <typename T, typename F>
std::expected<T, std::string> from_value(const json::JsonValue& value, F read_one) {
  T out{};
  auto status = json::read_value(value, [&](json::Reader& r) -> json::Status {
    auto read = read_one(r);
    if (!read) return std::unexpected(std::move(read.error()));
    out = std::move(*read);
    return {};
  });
  if (!status) return std::unexpected(status.error().to_string());
  return out;
}

}  // namespace

std::expected<Manifest, std::string> Manifest::deserialize(const json::JsonValue& value) {
  return from_value<Manifest>(value, read::manifest);
}

std::expected<Manifest, std::string> deserialize_manifest(std::string_view text) {
  return from_text<Manifest>(text, read::manifest);
}

std::expected<RemoteMeta, std::string> RemoteMeta::from_json_value(json::JsonValue value) {
  return from_value<RemoteMeta>(value, read::remote_meta);
}

std::expected<LaunchBinding, std::string> LaunchBinding::from_json_text(std::string_view text) {
  return from_text<LaunchBinding>(text, read::launch_binding);
}

std::expected<OptionValues, std::string> option_values_from_json_value(const json::JsonValue& value) {
  return from_value<OptionValues>(value, read::option_values);
}

json::Status read_option_value(json::Reader& r, OptionValue& out) {
  auto value = read::option_value(r);
  if (!value) return std::unexpected(std::move(value.error()));
  out = std::move(*value);
  return {};
}

json::Status read_option_values(json::Reader& r, OptionValues& out) {
  auto values = read::option_values(r);
  if (!values) return std::unexpected(std::move(values.error()));
  out = std::move(*values);
  return {};
}

}  // namespace qv::manifest
