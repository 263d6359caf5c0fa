#pragma once
// How the game component reads the active game support definition, and asks whether a game runs.

#include <memory>

#include "qv/gsd/document.hpp"

namespace qv::game {

using Definition = gsd::doc::Gsd;
using DefinitionPtr = std::shared_ptr<const Definition>;

class DefinitionSource {
public:
    virtual ~DefinitionSource() = default;
    // The active definition as a shared, read-only copy; none when no definition is loaded.
    virtual DefinitionPtr current() const = 0;
};

}  // namespace qv::game
