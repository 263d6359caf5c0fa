#include "qv/backend/library_records/library_status.hpp"

#include <array>
#include <string_view>
#include <type_traits>

#include "qv/manifest/writers/json_text_sink.hpp"
#include "qv/platform/json/record.hpp"

template <>
struct qv::json::Record<qv::backend::NotInstalled> {
  static constexpr std::string_view name = "NotInstalled";
  static constexpr auto fields = std::tuple{};
};
template <>
struct qv::json::Record<qv::backend::Installed> {
  using R = qv::backend::Installed;
  static constexpr std::string_view name = "Installed";
  static constexpr auto fields = std::tuple{json::field("version", &R::version), json::field("enabled", &R::enabled)};
};
template <>
struct qv::json::Record<qv::backend::UpdateAvailable> {
  using R = qv::backend::UpdateAvailable;
  static constexpr std::string_view name = "UpdateAvailable";
  static constexpr auto fields = std::tuple{json::field("version", &R::version), json::field("latest", &R::latest),
                                            json::field("enabled", &R::enabled)};
};
template <>
struct qv::json::Record<qv::backend::Pinned> {
  using R = qv::backend::Pinned;
  static constexpr std::string_view name = "Pinned";
  static constexpr auto fields = std::tuple{json::field("version", &R::version), json::field("enabled", &R::enabled)};
};

namespace qv::backend {
namespace {

constexpr std::array<std::string_view, 4> kStatusNames{"notInstalled", "installed", "updateAvailable", "pinned"};
constexpr json::TaggedShape kStatusShape{"internally tagged enum LibraryStatus", "status", kStatusNames};

}  // namespace

json::Status read_library_status(json::Reader& reader, LibraryStatus& out) {
  // A status is only ever an object holding "status"; the array form of other tagged records is refused.
  if (reader.peek() == json::Token::array) return std::unexpected(json::invalid_type("sequence", kStatusShape.expecting));
  return json::read_tagged(reader, kStatusShape, out);
}

json::Result<LibraryStatus> library_status_from_json(const json::JsonValue& value) {
  LibraryStatus out;
  auto st = json::read_value(value, [&](json::Reader& r) { return read_library_status(r, out); });
  if (!st) return std::unexpected(std::move(st.error()));
  return out;
}

void write_library_status(const LibraryStatus& status, std::string& out) {
  manifest::JsonTextObject object(out);
  manifest::manifest_json_write_string_field(object, "status", kStatusNames[status.index()]);
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (!std::is_same_v<S, NotInstalled>) {
          manifest::manifest_json_write_string_field(object, "version", s.version);
          if constexpr (std::is_same_v<S, UpdateAvailable>) {
            manifest::manifest_json_write_string_field(object, "latest", s.latest);
          }
          manifest::manifest_json_write_bool_field(object, "enabled", s.enabled);
        }
      },
      status);
  object.close();
}

}  // namespace qv::backend
