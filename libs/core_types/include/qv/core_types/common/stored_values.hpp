#pragma once
// The date-times of the core's stored JSON records, with their reader (for json::field). Mod
// references, semantic versions and option values are read by the manifest's readers
// (qv/manifest/manifest_reader.hpp, qv/manifest/options/option_values_json.hpp).
#include "qv/platform/json/reader.hpp"
#include "qv/platform/time.hpp"

namespace qv::core_types {

// An RFC 3339 date-time string with "Z" or a numeric offset, kept in UTC; the parser's text is the
// error (a redacting reader gives "invalid value: string, expected an RFC 3339 date-time").
json::Status read_date_time(json::Reader& r, platform::TimePoint& out);

}  // namespace qv::core_types
