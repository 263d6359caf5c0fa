#pragma once
#include <string_view>

namespace qv::gsd {

// The envelope text of the definition built into the program (read with read_gsd_envelope and
// offered with offer_builtin_gsd at start-up).
std::string_view builtin_gsd_envelope();

}  // namespace qv::gsd
