#pragma once
// A time point written as RFC 3339 text, for tests.
#include <string_view>

#include "qv/platform/time.hpp"

namespace qv::testing {

inline platform::TimePoint at(std::string_view rfc3339) { return *platform::parse_rfc3339(rfc3339); }

}  // namespace qv::testing
