#pragma once
// The strict reader of the core's view of a definition.
#include <expected>
#include <string_view>

#include "qv/core/error.hpp"
#include "qv/gsd/model.hpp"
#include "qv/platform/json/error.hpp"

namespace qv::gsd::model {

// Reads a whole body text as the view: an object (or an array of the eight fields in order);
// keys the view does not name are skipped.
std::expected<Gsd, json::Error> read_gsd_view(std::string_view text);

// The view of a verified body; Internal "verified GSD does not parse: {}" when it does not read.
core::CoreResult<Gsd> parse_verified_definition(std::string_view body);

}  // namespace qv::gsd::model
