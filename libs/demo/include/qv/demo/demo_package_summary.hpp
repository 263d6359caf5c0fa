#pragma once
// The identity of a package as the demo reads it from the bytes of its "quorvel.json": name,
// version, mod reference (only when well formed) and kind. A bad id is no reason to refuse a
// package here; missing or wrong name, version or kind fields are (ARCHIVE_INVALID).
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/library_records/library_enums.hpp"

namespace qv::demo {

struct DemoPackageSummary {
  std::string name;
  std::string version;
  std::optional<std::string> id;  // "owner/slug"
  backend::ModKind kind = backend::ModKind::AssetPack;
  friend bool operator==(const DemoPackageSummary&, const DemoPackageSummary&) = default;
};

// "quorvel.json isn't valid JSON: {}" or "quorvel.json {path}: {message}" (the field errors as
// details); the name falls back to `fallback_name`, the version to "1.0.0", the kind to asset-pack.
std::expected<DemoPackageSummary, backend::AppError> demo_package_summary(std::string_view manifest_bytes,
                                                                          std::string_view fallback_name);

}  // namespace qv::demo
