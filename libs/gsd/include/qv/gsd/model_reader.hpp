#pragma once
// The strict reader of the core's view of a definition.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "qv/core_types/common/error.hpp"
#include "qv/gsd/model.hpp"
#include "qv/platform/json/error.hpp"

namespace qv::gsd::model {

// Reads a whole body text as the view: an object (or an array of the eight fields in order);
// keys the view does not name are skipped.
std::expected<Gsd, json::Error> read_gsd_view(std::string_view text);

// The view of a verified body; Internal "verified GSD does not parse: {}" when it does not read.
core_types::CoreResult<Gsd> parse_verified_definition(std::string_view body);

// What a body that doesn't read as the view still says of starting `build` without a launch
// method (the flag the launch rules take from a failure of the definition port, while the view
// itself is refused whole): the "directLaunch" of its first build entry of that version (trailing zero parts
// ignored), read from the build list alone. None when the body reads as the view, when its build
// list doesn't read, or when no entry says.
std::optional<bool> direct_launch_of_unreadable(std::string_view body, std::span<const std::uint32_t> build);

}  // namespace qv::gsd::model
