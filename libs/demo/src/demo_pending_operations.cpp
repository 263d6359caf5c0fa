// The operations whose demo bodies come with the later parts of the demo. Each answers INTERNAL
// "This isn't available in the demo yet." until its own body replaces it here.
#include "qv/backend/backend_records.hpp"
#include "qv/demo/demo_backend.hpp"

namespace qv::demo {

namespace {

std::unexpected<AppError> not_in_demo_yet() {
  return std::unexpected(demo_error(backend::ErrorCode::Internal, "This isn't available in the demo yet."));
}

}  // namespace

// clang-format off
// clang-format on

}  // namespace qv::demo
