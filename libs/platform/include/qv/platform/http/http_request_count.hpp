#pragma once
// How many HTTP requests this process has sent through the HTTP client so far: a witness that a
// mode which must stay off the network (the demo) really did.
#include <cstdint>

namespace qv::platform::http {

std::uint64_t requests_sent();

}  // namespace qv::platform::http
