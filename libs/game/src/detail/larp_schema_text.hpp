#pragma once

namespace qv::game::detail {
// The schema as JSON text: an array of 135 setting records.
const char* larp_schema_text();
}  // namespace qv::game::detail
