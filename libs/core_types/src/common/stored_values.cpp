#include "qv/core_types/common/stored_values.hpp"

#include "qv/platform/json/record.hpp"

namespace qv::core_types {

json::Status read_date_time(json::Reader& r, platform::TimePoint& out) {
  return json::read_parsed(r, out, platform::parse_rfc3339, "an RFC 3339 date-time");
}

}  // namespace qv::core_types
