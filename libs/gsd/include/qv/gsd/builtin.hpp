#pragma once
#include <optional>
#include <string_view>

#include "qv/gsd/cache.hpp"
#include "qv/gsd/trust.hpp"

namespace qv::gsd {

// The envelope text of the definition built into the program (read with read_gsd_envelope and
// offered with load_builtin_gsd by the start-up wiring).
std::string_view builtin_gsd_envelope();

// The game, channel and revision of a carried envelope text that verifies, as a stored copy, under
// `trust`: the definition service takes no stored copy older than it. None when the text does not
// read or does not verify there, since such a definition never becomes active and must not hide an
// older one that would.
std::optional<CarriedRevision> carried_revision(std::string_view envelope_text, const TrustedKeys& trust);

}  // namespace qv::gsd
