#pragma once
#include <optional>
#include <string_view>

#include "qv/gsd/cache.hpp"
#include "qv/gsd/trust.hpp"

namespace qv::gsd {

// The envelope text of the definition built into the program (read with read_gsd_envelope and
// offered with load_builtin_gsd by the start-up wiring).
std::string_view builtin_gsd_envelope();

}  // namespace qv::gsd
