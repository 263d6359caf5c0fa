// The schema of "library.db": the migration steps that build the newest version from an empty file.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qv::store {

struct SchemaMigration {
  std::int64_t version;  // the user version the file has after the step
  std::string_view sql;  // run as one batch
};

// The steps, in order; the newest schema version is the last one's.
extern const std::span<const SchemaMigration> MIGRATIONS;
inline constexpr std::int64_t kLatestSchemaVersion = 5;

}  // namespace qv::store
