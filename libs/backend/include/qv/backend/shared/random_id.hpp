#pragma once
// Prefixed random ids, for the demo's sessions and uploads.
#include <string>
#include <string_view>

namespace qv::backend {

// "{prefix}_" and a random version-4 UUID as 32 lower-case hexadecimal digits, no hyphens.
std::string random_uuid(std::string_view prefix);

}  // namespace qv::backend
