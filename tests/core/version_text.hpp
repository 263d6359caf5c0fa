// A version written as its text, for tests that name versions; the text must be a valid version.
#pragma once

#include <string_view>

#include "qv/platform/semver.hpp"

namespace qv::core {

inline platform::Version ver(std::string_view text) { return platform::Version::parse(text).value(); }

}  // namespace qv::core
