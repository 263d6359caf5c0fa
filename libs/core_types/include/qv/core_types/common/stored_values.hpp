#pragma once
// The value forms that the core's stored JSON records share: date-times, mod references, semantic
// versions and option values, each with its reader (for json::field).
#include <string>

#include "qv/manifest/options/options.hpp"
#include "qv/manifest/versions/mod_ref.hpp"
#include "qv/platform/json/reader.hpp"
#include "qv/platform/semver.hpp"
#include "qv/platform/time.hpp"

namespace qv::core_types {

// An RFC 3339 date-time string with "Z" or a numeric offset, kept in UTC; the parser's text is the
// error (a redacting reader gives "invalid value: string, expected an RFC 3339 date-time").
json::Status read_date_time(json::Reader& r, platform::TimePoint& out);

// "owner/slug", checked by RefParts::from_text, whose text is the error.
json::Status read_mod_reference(json::Reader& r, manifest::RefParts& out);
// A Semantic Versioning 2.0.0 text; the version parser's message is the error.
json::Status read_semantic_version(json::Reader& r, platform::Version& out);
// An object of option id to toggle, choice or multi value, sorted by id, a later id winning.
json::Status read_option_values(json::Reader& r, manifest::OptionValues& out);

// Appends the compact JSON object of option values, by option id. (Date-times are written by
// ui_json_write_time_field.)
void write_option_values(const manifest::OptionValues& values, std::string& out);

}  // namespace qv::core_types
