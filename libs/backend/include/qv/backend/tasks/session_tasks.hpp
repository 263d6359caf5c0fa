#pragma once
// Registers the session tasks with the real backend: at the start of the background work the
// library start-up, the session-start task, the game crash report retry task and the usage upload;
// after each change of the sign-in state the definition channel task, then the mature-content
// sync. Each runs detached on the backend's runtime with its own handle on the backend.
#include "qv/backend/real_backend/real_backend.hpp"

namespace qv::backend {

void add_session_tasks(RealBackend& backend);

}  // namespace qv::backend
