// Readers of the records the library keeps as JSON: remote metadata, option values and the launch
// binding of an install. Failures are the reader's message.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "qv/manifest/options.hpp"
#include "qv/manifest/stored_records.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::store {

std::expected<manifest::RemoteMeta, std::string> read_remote_meta(const json::Value& value);
std::expected<manifest::OptionValues, std::string> read_option_values(const json::Value& value);
std::expected<manifest::LaunchBinding, std::string> read_launch_binding(std::string_view text);

}  // namespace qv::store
