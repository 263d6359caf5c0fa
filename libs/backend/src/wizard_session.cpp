#include "qv/backend/wizard_session.hpp"

namespace qv::backend {

std::vector<std::string> target_root_prefixes() { return {"game:/", "mods:/", "scripts:/", "plugins:/", "documents:/"}; }

}  // namespace qv::backend
