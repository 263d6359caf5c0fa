// Where the tests' fixture files are: tests/data of the checkout the tests were built from.
#pragma once

#include <filesystem>

namespace qv::testing {

// Compiled into one small object of its own: a folder named in each test file's compile command
// would make every test object of another clone of the tree miss the compiler cache.
std::filesystem::path test_data_dir();

}  // namespace qv::testing
