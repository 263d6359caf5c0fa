#pragma once
// The flat dialect of "7952987A/settings.ini" in the larp-nerr variant: sections ignored, settings
// found by their bare key, whole lines replaced.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "qv/game/larp_files.hpp"
#include "qv/game/larp_schema.hpp"

namespace qv::game {

// Every key/value pair of the text, the last of a key winning; keys as written.
std::map<std::string, std::string> read_nerr_settings(std::string_view text);
// Bare key → new value for each field whose setting name has a changed value.
std::map<std::string, std::string> nerr_updates(const std::vector<Field>& fields, const LarpValues& values);
std::string write_nerr_settings(std::string_view old_text, const LarpValues& values, const std::vector<Field>& fields);

}  // namespace qv::game
