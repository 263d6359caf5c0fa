#include "qv/platform/build_info.hpp"

#ifndef QV_PROGRAM_VERSION
#error "QV_PROGRAM_VERSION is set by the build from the project version"
#endif

namespace qv::platform {

std::string_view program_version() { return QV_PROGRAM_VERSION; }

}  // namespace qv::platform
