#pragma once
#include <fstream>
#include <sstream>
#include <string>

#include "../support/test_data_dir.hpp"

namespace qv::gsd::testing {

inline std::string fixture_text(const std::string& name) {
  std::ifstream in(qv::testing::test_data_dir() / "gsd" / name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace qv::gsd::testing
