#include "qv/backend/shared/utc_now.hpp"

namespace qv::backend {

UtcTime utc_now() { return std::chrono::floor<UtcTime::duration>(std::chrono::system_clock::now()); }

}  // namespace qv::backend
