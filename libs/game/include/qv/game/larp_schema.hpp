#pragma once
// The settings of the external "VAD-IROR" launcher: which exist, their defaults, the values each may
// take and whether a change needs a restart.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/game/game_error.hpp"

namespace qv::game {

enum class LarpConfigFile : std::uint8_t { Options, Settings, Controls };
std::string_view larp_config_file_text(LarpConfigFile file);  // "options", "settings", "controls"

// One setting of a launcher settings file (`LarpConfigField` where the command writes it).
struct Field {
    LarpConfigFile file = LarpConfigFile::Options;
    std::string section;
    std::string key;
    std::string value;  // the default
    std::vector<std::string> choices;  // empty: a free value
    bool restart = false;
    std::optional<double> min;
    std::optional<double> max;
    bool operator==(const Field&) const = default;
};

// "section.key", or the key alone outside any section.
std::string larp_setting_name(const Field& field);
std::string larp_setting_name(std::string_view section, std::string_view key);

// The embedded schema, read anew at each call, in record order.
std::vector<Field> load_larp_schema();
// The fields of a distribution: the schema, or its larp-nerr variant.
std::vector<Field> larp_fields_for_variant(bool larp_nerr);
// Whether a value may be written for a field; the error is an invalid-input I/O error.
std::expected<void, IoError> check_larp_value(const Field& field, std::string_view value);

}  // namespace qv::game
