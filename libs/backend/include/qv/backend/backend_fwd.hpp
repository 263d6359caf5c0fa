#pragma once
// The backend interface by name only, for holders of the shared handle.
#include <memory>

namespace qv::backend {

class Backend;
using BackendHandle = std::shared_ptr<Backend>;

}  // namespace qv::backend
