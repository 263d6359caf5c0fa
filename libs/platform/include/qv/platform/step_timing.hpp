// The time one step of a longer piece of work takes, logged at debug level when the step ends:
//
//   { platform::StepTiming timing("qv_core::app::deploy", "planning"); ...the step... }
//
// gives the record "step finished" with the fields step=planning and ms=12.345 (wall time, three
// decimals). A run's records, in order, say where its time went.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace qv::platform {

// The message of the records StepTiming logs.
inline constexpr std::string_view kStepFinishedMessage = "step finished";

class StepTiming {
 public:
  StepTiming(std::string_view target, std::string_view step);
  ~StepTiming();
  StepTiming(const StepTiming&) = delete;
  StepTiming& operator=(const StepTiming&) = delete;

  // Logs the step now (once); the destructor then logs nothing.
  void finish();

 private:
  std::string target_;
  std::string step_;
  std::chrono::steady_clock::time_point start_;
  bool finished_ = false;
};

}  // namespace qv::platform
