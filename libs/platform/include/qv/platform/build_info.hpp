#pragma once
#include <string_view>

namespace qv::platform {

// The program's own version, as shown in logs and in the web API's client header.
std::string_view program_version();

}  // namespace qv::platform
