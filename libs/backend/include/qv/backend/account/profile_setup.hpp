#pragma once
// What the user enters to complete a new account's profile (`auth_complete_profile`): the core's
// record, passed on as it is.
#include "qv/core/session/profile_setup.hpp"

namespace qv::backend {

using ProfileSetup = core::ProfileSetup;

}  // namespace qv::backend
