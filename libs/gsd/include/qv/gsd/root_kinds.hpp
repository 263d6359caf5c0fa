#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::gsd {

// How a root is handled. `Unrecognised` stands for any other name and exists only in the
// lenient document reader; the core's view refuses unknown names.
enum class RootStrategy : std::uint8_t { FileOverlay, LoaderManaged, ArchiveOverlay, Unrecognised };

// Write rule of a root in the document: "any", "loader-only", "none", or another name.
enum class RootWritable : std::uint8_t { Any, LoaderOnly, None, Unrecognised };

// "file-overlay", "loader-managed", "archive-overlay" ("unrecognised" for the fourth value).
std::string_view root_strategy_name(RootStrategy strategy);
// One of the three names, exactly.
std::optional<RootStrategy> parse_root_strategy(std::string_view name);

std::string_view root_writable_name(RootWritable writable);
std::optional<RootWritable> parse_root_writable(std::string_view name);

}  // namespace qv::gsd
