#pragma once
// The game's definition for a benchmark's real backend. The backend trusts only the production root
// built into the program, under which nothing a benchmark has is signed: the body the program
// carries, signed under a root made for the run, is put in force as a fetch from the web service
// would leave it, so the game can be added and its library deployed.
#include <stdexcept>
#include <string>

#include "../tests/gsd/signing_fixture.hpp"
#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/gsd/builtin.hpp"
#include "qv/gsd/envelope_io.hpp"
#include "qv/gsd/service.hpp"
#include "qv/gsd/verify.hpp"

namespace qv::bench {

inline void put_definition_in_force(backend::RealBackend& real) {
  const gsd::testing::SigningFixture keys;
  auto carried = gsd::read_gsd_envelope(gsd::builtin_gsd_envelope());
  if (!carried) throw std::runtime_error("the carried definition does not read");
  auto verified = gsd::verify_envelope(keys.envelope(carried->body, carried->revision), keys.trust(), true);
  if (!verified) throw std::runtime_error("the run's definition does not verify: " + verified.error().message());
  gsd::GsdService& definitions = *real.services()->get().definitions;
  auto lock = gsd::lock_gsd_service(definitions);
  definitions.state_unlocked().current = std::move(*verified);
}

}  // namespace qv::bench
