#pragma once
// How many times a stress test repeats its race: the test's own count, sized so that the whole
// suite stays quick, or QV_STRESS_ROUNDS when set (for a long hunt: QV_STRESS_ROUNDS=500).
#include <cstdlib>
#include <string>

namespace qv::testing {

inline int stress_rounds(int normal) {
  if (const char* text = std::getenv("QV_STRESS_ROUNDS"); text != nullptr && *text != '\0') {
    try {
      const int asked = std::stoi(text);
      if (asked > 0) return asked;
    } catch (...) {
    }
  }
  return normal;
}

}  // namespace qv::testing
