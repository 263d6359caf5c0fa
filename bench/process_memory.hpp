// The resident memory of the benchmark process, for the peak figures the benchmarks report.
#pragma once

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "qv/platform/freed_memory.hpp"

namespace qv::bench {

// A memory figure of this process in KiB from /proc/self/status: "VmHWM:" the peak resident
// memory, "VmRSS:" the current one.
inline long status_kib(std::string_view field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field)) return std::strtol(line.c_str() + field.size(), nullptr, 10);
  return 0;
}

// Resets the peak to the current figure.
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Runs `f` and gives the growth of the peak resident memory in MiB.
inline double peak_growth_mib(const std::function<void()>& f) {
  platform::give_back_freed_memory();  // what earlier runs freed is not counted as this run's
  reset_peak();
  long base = status_kib("VmRSS:");
  f();
  return static_cast<double>(status_kib("VmHWM:") - base) / 1024.0;
}

}  // namespace qv::bench
