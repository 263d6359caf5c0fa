#include "qv/backend/library_records/library_mod_detail.hpp"

// The detail's own keys; the library mod part is read from the same object by its own record.
template <>
struct qv::json::Record<qv::backend::LibraryModDetail> {
  using R = qv::backend::LibraryModDetail;
  static constexpr std::string_view name = "LibraryModDetail";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{
      json::field("description", &R::description),
      json::field("heroImageUrl", &R::hero_image_url),
      json::field("dependencies", &R::dependencies),
      json::field("changelog", &R::changelog),
      json::field("options", &R::options),
      json::field("filesCount", &R::files_count),
      json::field("stagingPath", &R::staging_path),
      json::field("notes", &R::notes),
      json::field("profiles", &R::profiles),
  };
};

namespace qv::backend {

json::Result<LibraryModDetail> LibraryModDetail::deserialize(const json::JsonValue& value) {
  // The detail's own keys first, so that a missing one is named before any of the mod's.
  auto detail = json::from_value<LibraryModDetail>(value);
  if (!detail) return detail;
  auto mod = LibraryMod::deserialize(value);
  if (!mod) return std::unexpected(std::move(mod.error()));
  detail->mod = std::move(*mod);
  return detail;
}

}  // namespace qv::backend
