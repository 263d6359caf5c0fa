#include "qv/game/definition_source.hpp"

#include "qv/gsd/service.hpp"

namespace qv::game {

DefinitionPtr GsdDefinitionSource::current() const {
    if (!service_) return nullptr;
    return service_->current_document();
}

}  // namespace qv::game
