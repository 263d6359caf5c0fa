#include "qv/platform/step_timing.hpp"

#include <fmt/format.h>

#include "qv/platform/log.hpp"

namespace qv::platform {

StepTiming::StepTiming(std::string_view target, std::string_view step)
    : target_(target), step_(step), start_(std::chrono::steady_clock::now()) {}

StepTiming::~StepTiming() { finish(); }

void StepTiming::finish() {
  if (finished_) return;
  finished_ = true;
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
  log_debug(target_, kStepFinishedMessage, {{"step", step_}, {"ms", fmt::format("{:.3f}", ms)}});
}

}  // namespace qv::platform
