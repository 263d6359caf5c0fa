#include "test_data_dir.hpp"

namespace qv::testing {

std::filesystem::path test_data_dir() { return QV_TEST_DATA_DIR; }

}  // namespace qv::testing
