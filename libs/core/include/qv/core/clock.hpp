#pragma once
// The core's clock: every current time of a core operation comes from here.

#include "qv/platform/time.hpp"

namespace qv::core {

class Clock {
 public:
  virtual ~Clock() = default;
  // The current UTC time.
  virtual platform::TimePoint now() = 0;
};

// The system's clock.
class SystemClock final : public Clock {
 public:
  platform::TimePoint now() override { return platform::now(); }
};

}  // namespace qv::core
