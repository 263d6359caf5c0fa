// The resident memory of the benchmark process, for the peak figures the benchmarks report.
#pragma once

#include <malloc.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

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

// mimalloc's release of freed memory, where the program's allocator is mimalloc.
extern "C" void mi_collect(bool force) __attribute__((weak));

// Runs `f` and gives the growth of the peak resident memory in MiB.
inline double peak_growth_mib(const std::function<void()>& f) {
  // what earlier runs freed is not counted as this run's
  malloc_trim(0);
  if (mi_collect != nullptr) mi_collect(true);
  reset_peak();
  long base = status_kib("VmRSS:");
  f();
  return static_cast<double>(status_kib("VmHWM:") - base) / 1024.0;
}

}  // namespace qv::bench
