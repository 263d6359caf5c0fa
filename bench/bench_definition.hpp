#pragma once
// The game's definition for a benchmark's real backend, so that the game can be added and its
// library deployed (the test fixture's signing, see put_carried_in_force).
#include <stdexcept>
#include <string>

#include "../tests/gsd/signing_fixture.hpp"
#include "qv/backend/real_backend/real_backend.hpp"

namespace qv::bench {

inline void put_definition_in_force(backend::RealBackend& real) {
  const gsd::testing::SigningFixture keys;
  if (auto failed = keys.put_carried_in_force(*real.services()->get().definitions); !failed.empty())
    throw std::runtime_error(failed);
}

}  // namespace qv::bench
