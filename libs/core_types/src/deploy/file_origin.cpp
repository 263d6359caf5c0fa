#include "qv/core_types/deploy/file_origin.hpp"

#include <fmt/format.h>

namespace qv::core_types {

std::string file_origin_text(const FileOrigin& origin) {
  if (const auto* p = std::get_if<PackageFileOrigin>(&origin)) {
    return fmt::format("{}/{}@{}:{}", p->owner, p->slug, p->version_id, p->path);
  }
  return fmt::format("generated:{}", std::get<GeneratedFileOrigin>(origin).name);
}

}  // namespace qv::core_types
