#pragma once
#include <cstdint>

namespace qv::gsd {

// How a root is handled. `Unrecognised` stands for any other name and exists only in the
// lenient document reader; the core's view refuses unknown names.
enum class RootStrategy : std::uint8_t { FileOverlay, LoaderManaged, ArchiveOverlay, Unrecognised };

// Write rule of a root in the document: "any", "loader-only", "none", or another name.
enum class RootWritable : std::uint8_t { Any, LoaderOnly, None, Unrecognised };

}  // namespace qv::gsd
