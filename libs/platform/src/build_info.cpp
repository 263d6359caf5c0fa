#include "qv/platform/build_info.hpp"

namespace qv::platform {

std::string_view program_version() { return "0.1.0"; }

}  // namespace qv::platform
