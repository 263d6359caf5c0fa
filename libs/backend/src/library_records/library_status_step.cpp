#include "qv/backend/library_status_step.hpp"

#include <fmt/format.h>

namespace qv::backend {
namespace {

json::Value library_status_value(const core::LibraryStatus& status) {
  json::Object object;
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, core::library_status::NotInstalled>) {
          object.insert_or_assign("status", "notInstalled");
        } else {
          if constexpr (std::is_same_v<S, core::library_status::Installed>) object.insert_or_assign("status", "installed");
          if constexpr (std::is_same_v<S, core::library_status::UpdateAvailable>) {
            object.insert_or_assign("status", "updateAvailable");
            object.insert_or_assign("latest", s.latest.to_string());
          }
          if constexpr (std::is_same_v<S, core::library_status::Pinned>) object.insert_or_assign("status", "pinned");
          object.insert_or_assign("version", s.version.to_string());
          object.insert_or_assign("enabled", s.enabled);
        }
      },
      status);
  return json::Value(std::move(object));
}

}  // namespace

std::expected<std::pair<std::string, LibraryStatus>, AppError> library_status_to_json(
    const manifest::RefParts& ref, const core::LibraryStatus& status) {
  std::string key = fmt::format("{}/{}", ref.owner, ref.slug);
  auto read = library_status_from_json(library_status_value(status));
  if (!read) {
    return std::unexpected(
        AppError{ErrorCode::Internal, fmt::format("unexpected data shape: {}", read.error().to_string()), std::nullopt});
  }
  return std::pair{std::move(key), std::move(*read)};
}

}  // namespace qv::backend
