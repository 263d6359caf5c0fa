#pragma once
#include <fstream>
#include <sstream>
#include <string>

namespace qv::gsd::testing {

inline std::string fixture_text(const std::string& name) {
  std::ifstream in(std::string(QV_TEST_DATA_DIR) + "/gsd/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace qv::gsd::testing
