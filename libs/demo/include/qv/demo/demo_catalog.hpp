#pragma once
// The demo's library and catalogue: every mod of the data set as a full record, the installed ones
// at their load-order places, the remaining places filled with generated mods, some of them left
// disabled, and three hand-made catalogue entries. Deterministic: the same size and data set give
// the same catalogue on every start.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/demo/demo_mod.hpp"
#include "qv/demo/fixture_dataset.hpp"

namespace qv::demo {

inline constexpr std::uint32_t kDefaultDemoLibrarySize = 128;
inline constexpr std::uint32_t kMaxDemoLibrarySize = 5000;

struct DemoCatalog {
  FixtureDataset dataset;
  std::vector<DemoMod> library;                        // position 1 first
  std::vector<std::pair<std::string, bool>> profileEntries;  // (ref, enabled), library order
  std::map<std::string, DemoMod> catalog;              // the mods that are not installed
};

// The library size from the value of "QUORVEL_DEMO_LIBRARY_SIZE" (none: unset or not Unicode):
// trimmed, an unsigned decimal number with an optional "+", 128 to 5,000; anything else gives 128.
std::uint32_t parse_demo_library_size(std::optional<std::string_view> value);
// The disabled target of a library size: size × 34 / 128.
std::uint32_t demo_disabled_target(std::uint32_t size);

// Catalogue mod number `n` for the game build.
DemoCatalogMod generate_demo_mod(std::uint64_t n, std::string_view game_build);
// The options of a mod, chosen by its exact ref (or, for other refs, by kind and number).
std::vector<backend::ModOption> demo_mod_options(std::string_view ref, backend::ModKind kind, std::uint64_t n);
// The game files a mod provides: a hash-picked subset of its categories' targets plus its package
// target, ascending, without duplicates.
std::vector<std::string> demo_mod_files(std::string_view ref, const std::vector<std::string>& categories);
// A choice of an option.
backend::ModOptionChoice make_demo_option_choice(std::string value, std::string label,
                                                 std::optional<std::string> description);

// The catalogue of `size` library mods from a data set, `disabled_target` of them disabled.
DemoCatalog build_demo_catalog_from(FixtureDataset dataset, std::uint32_t size, std::uint32_t disabled_target);
// The same from the built-in data set; fails only when the built-in text does not read.
std::expected<DemoCatalog, std::string> build_demo_catalog(std::uint32_t size, std::uint32_t disabled_target);
// The built-in catalogue at the size "QUORVEL_DEMO_LIBRARY_SIZE" asks for.
std::expected<DemoCatalog, std::string> load_demo_catalog();

}  // namespace qv::demo
