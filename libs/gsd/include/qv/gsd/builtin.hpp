#pragma once
#include <optional>
#include <string_view>

#include "qv/gsd/cache.hpp"

namespace qv::gsd {

// The envelope text of the definition built into the program (read with read_gsd_envelope and
// offered with load_builtin_gsd by the start-up wiring).
std::string_view builtin_gsd_envelope();

// The game, channel and revision of a carried envelope text (none when it does not read): the
// definition service takes no stored copy older than it.
std::optional<CarriedRevision> carried_revision(std::string_view envelope_text);

}  // namespace qv::gsd
