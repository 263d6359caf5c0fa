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

namespace qv::gsd {
class GsdService;
}

namespace qv::game {

// The active definition of the definition service; none while it has none.
class GsdDefinitionSource final : public DefinitionSource {
public:
    explicit GsdDefinitionSource(std::shared_ptr<const gsd::GsdService> service) : service_(std::move(service)) {}
    DefinitionPtr current() const override;

private:
    std::shared_ptr<const gsd::GsdService> service_;
};

}  // namespace qv::game
