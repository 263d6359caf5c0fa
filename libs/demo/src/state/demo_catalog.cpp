#include "qv/demo/demo_catalog.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <functional>
#include <numeric>
#include <set>

#include <fmt/format.h>

#include "qv/backend/shared/slug.hpp"
#include "qv/demo/demo_ids.hpp"
#include "qv/demo/demo_texts.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::demo {
namespace {

using backend::ModKind;
using backend::ModOption;
using backend::ModOptionType;

constexpr std::array<std::string_view, 20> kWordsA{"Neon",   "Retro",  "Coastal",  "Midnight", "Tropical",
                                                   "Sunset", "Ultra",  "Realistic", "Classic", "Dynamic",
                                                   "Vivid",  "Cinematic", "Urban",  "Pastel",   "Electric",
                                                   "Stormy", "Ocean",  "Palm",     "Velvet",   "Chrome"};

struct WordB {
  std::string_view word;
  std::string_view category;
};
constexpr std::array<WordB, 20> kWordsB{{{"Skyline", "environment"},  {"Traffic", "gameplay"},
                                         {"Reflections", "visuals"},  {"Storefronts", "environment"},
                                         {"Billboards", "visuals"},   {"Marina", "maps"},
                                         {"Highway", "maps"},         {"Nightlife", "gameplay"},
                                         {"Police Lights", "vehicles"}, {"Radio", "audio"},
                                         {"Rain", "visuals"},         {"Interiors", "maps"},
                                         {"Beaches", "environment"},  {"Wildlife", "environment"},
                                         {"Sirens", "audio"},         {"HUD", "ui"},
                                         {"Map", "ui"},               {"Muscle Cars", "vehicles"},
                                         {"Outfits", "characters"},   {"Arsenal", "weapons"}}};

// Numbers after which word A, word B, word C and the creator all repeat together.
constexpr std::uint64_t kNameCycle = 4800;

constexpr std::array<std::string_view, 8> kWordsC{"Pack", "Overhaul", "Redux", "Plus",
                                                  "Remastered", "Tweaks", "Expansion", "HD"};

struct DemoCreator {
  std::string_view handle;
  std::string_view display_name;
};
constexpr std::array<DemoCreator, 6> kCreators{{{"palmetto-mods", "Palmetto Mods"},
                                                {"biscayne-works", "Biscayne Works"},
                                                {"overseas-hwy", "Overseas Hwy"},
                                                {"starfish-fx", "Starfish FX"},
                                                {"glades-garage", "Glades Garage"},
                                                {"havana-nights", "Havana Nights"}}};

constexpr std::array<std::string_view, 10> kExtraCategories{"visuals", "environment", "vehicles", "gameplay", "audio",
                                                            "ui",      "weapons",     "characters", "maps", "scripts"};

constexpr std::array<std::string_view, 12> kArt{"sunset-palms", "sports-car", "vice-skyline", "storm-clouds",
                                                "bridge-dusk",  "lifeguard-tower", "neon-street", "highway-night",
                                                "everglades",   "beach-pier", "marina", "ocean-drive"};

struct CategoryTargets {
  std::string_view category;
  std::array<std::string_view, 4> targets;
};
constexpr std::array<CategoryTargets, 9> kCategoryTargets{{
    {"visuals",
     {"game:/x64/visualsettings.dat", "mods:/timecycle/vice_tc.ymt", "mods:/shaders/postfx.fxc",
      "mods:/lighting/sun.ytd"}},
    {"environment", {"mods:/levels/vice/trees.ytyp", "mods:/levels/vice/water.xml", "mods:/lighting/sun.ytd", {}}},
    {"vehicles", {"mods:/vehicles/handling.meta", "mods:/vehicles/vehicles.meta", "mods:/vehicles/carcols.meta", {}}},
    {"gameplay", {"mods:/data/gameconfig.xml", "mods:/data/pedpersonality.meta", "mods:/data/popcycle.dat", {}}},
    {"audio", {"mods:/audio/sfx/weapons.awc", "mods:/audio/radio/stations.dat", {}, {}}},
    {"ui", {"mods:/ui/hud.gfx", "mods:/ui/minimap.gfx", "mods:/ui/fonts.gfx", {}}},
    {"weapons", {"mods:/data/weapons.meta", "mods:/audio/sfx/weapons.awc", {}, {}}},
    {"characters", {"mods:/models/peds/streamedpeds.rpf", {}, {}, {}}},
    {"maps", {"mods:/levels/vice/vice_map.rpf", "mods:/levels/vice/water.xml", {}, {}}},
}};

struct HandMade {
  std::string_view handle;
  std::string_view slug;
  std::string_view name;
  std::string_view art;
  std::uint64_t size_bytes;
  ModKind kind;
  std::string_view category;
};
constexpr std::array<HandMade, 3> kHandMade{{
    {"starfish-fx", "hurricane-rain-fx", "Hurricane Rain FX", "storm-clouds", 2'147'483'648ULL, ModKind::AssetPack,
     "visuals"},
    {"glades-garage", "airboat-handling-tweaks", "Airboat Handling Tweaks", "everglades", 89'128'960ULL, ModKind::Config,
     "vehicles"},
    {"havana-nights", "street-food-vendors", "Street Food Vendors", "neon-street", 671'088'640ULL, ModKind::Script,
     "gameplay"},
}};

std::uint32_t base_file_count(ModKind kind) {
  switch (kind) {
    case ModKind::AssetPack: return 40;
    case ModKind::Config: return 4;
    case ModKind::Script: return 6;
    case ModKind::Plugin: return 6;
    case ModKind::Library: return 12;
    case ModKind::Loader: return 6;
    case ModKind::Bundle: return 40;
    case ModKind::Launcher: return 4;
  }
  return 0;
}

std::uint32_t files_count_for(ModKind kind, std::uint64_t size_bytes, std::uint64_t hash) {
  return base_file_count(kind) + static_cast<std::uint32_t>(size_bytes / 25'165'824ULL) +
         static_cast<std::uint32_t>(hash % 17);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A category as a tag: its title, "UI" for "ui".
std::string category_tag(std::string_view category) {
  return category == "ui" ? std::string("UI") : title_from_slug(category);
}

std::vector<std::string> category_tags(const std::vector<std::string>& categories) {
  std::vector<std::string> tags;
  tags.reserve(categories.size());
  for (const auto& category : categories) tags.push_back(category_tag(category));
  return tags;
}

std::string_view slug_of(std::string_view ref) {
  const auto slash = ref.find('/');
  return slash == std::string_view::npos ? ref : ref.substr(slash + 1);
}

ModOption toggle(std::string id, std::string label, std::optional<std::string> description, bool value) {
  ModOption option;
  option.id = std::move(id);
  option.type = ModOptionType::Toggle;
  option.label = std::move(label);
  option.description = std::move(description);
  option.value = value;
  return option;
}

ModOption with_choices(std::string id, ModOptionType type, std::string label, std::optional<std::string> description,
                       std::vector<backend::ModOptionChoice> choices, backend::OptionValue value) {
  ModOption option;
  option.id = std::move(id);
  option.type = type;
  option.label = std::move(label);
  option.description = std::move(description);
  option.choices = std::move(choices);
  option.value = std::move(value);
  return option;
}

std::string ten_chars(std::string_view text) { return std::string(text.substr(0, 10)); }

}  // namespace

backend::ModOptionChoice make_demo_option_choice(std::string value, std::string label,
                                                 std::optional<std::string> description) {
  return {std::move(value), std::move(label), std::move(description)};
}

std::uint32_t parse_demo_library_size(std::optional<std::string_view> value) {
  if (!value) return kDefaultDemoLibrarySize;
  std::string_view text = platform::trim(*value);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return kDefaultDemoLibrarySize;
  std::uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return kDefaultDemoLibrarySize;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (number > (UINT64_MAX - digit) / 10) return kDefaultDemoLibrarySize;
    number = number * 10 + digit;
  }
  if (number < kDefaultDemoLibrarySize || number > kMaxDemoLibrarySize) return kDefaultDemoLibrarySize;
  return static_cast<std::uint32_t>(number);
}

std::uint32_t demo_disabled_target(std::uint32_t size) { return static_cast<std::uint32_t>(std::uint64_t{size} * 34 / 128); }

std::vector<ModOption> demo_mod_options(std::string_view ref, ModKind kind, std::uint64_t n) {
  using C = backend::ModOptionChoice;
  std::vector<ModOption> options;
  if (ref == "qorvstudio/enhanced-vice-city-lighting") {
    options.push_back(with_choices(
        "preset", ModOptionType::Choice, "Color preset", "Overall color grading.",
        {make_demo_option_choice("vivid", "Vivid", "Saturated sunsets and neon."),
         make_demo_option_choice("film", "Film", "Soft contrast, warm highlights."),
         make_demo_option_choice("natural", "Natural", "Close to the original look.")},
        std::string("vivid")));
    options.push_back(toggle("volumetric-fog", "Volumetric fog", "Morning haze over the bay. Costs a few FPS.", true));
    options.push_back(with_choices("districts", ModOptionType::Multi, "Districts", "Where the new night lighting applies.",
                                   {C{"ocean-beach", "Ocean Beach", {}}, C{"downtown", "Downtown", {}},
                                    C{"little-havana", "Little Havana", {}}, C{"keys", "The Keys", {}}},
                                   std::vector<std::string>{"ocean-beach", "downtown"}));
  } else if (ref == "qol-labs/gameplay-enhancements") {
    options.push_back(toggle("auto-save", "Auto-save after missions", std::nullopt, true));
    options.push_back(with_choices("wanted-decay", ModOptionType::Choice, "Wanted level decay", std::nullopt,
                                   {C{"vanilla", "Vanilla", {}}, C{"fast", "Fast", {}}, C{"slow", "Slow", {}}},
                                   std::string("vanilla")));
  } else if (ref == "garage-vi/expanded-vehicle-pack") {
    options.push_back(with_choices("sets", ModOptionType::Multi, "Vehicle sets", std::nullopt,
                                   {C{"sports", "Sports cars", {}}, C{"classics", "80s classics", {}},
                                    C{"boats", "Boats", {}}},
                                   std::vector<std::string>{"sports", "classics"}));
  } else if (kind == ModKind::Config || n % 9 == 0) {
    options.push_back(toggle("hd-variants", "HD variants", "Use the high-resolution files.", n % 2 == 0));
  }
  return options;
}

std::vector<std::string> demo_mod_files(std::string_view ref, const std::vector<std::string>& categories) {
  std::set<std::string> kept;
  for (const auto& category : categories) {
    for (const auto& row : kCategoryTargets) {
      if (row.category != category) continue;
      for (std::string_view target : row.targets) {
        if (target.empty()) continue;
        if (fnv1a64(fmt::format("{}|{}", ref, target)) % 3 == 0) kept.emplace(target);
      }
    }
  }
  const std::string_view slug = slug_of(ref);
  kept.insert(fmt::format("mods:/{}/{}.rpf", slug, slug));
  return {kept.begin(), kept.end()};
}

DemoCatalogMod generate_demo_mod(std::uint64_t n, std::string_view game_build) {
  const std::string_view a = kWordsA[n % 20];
  const WordB& b = kWordsB[(7 * n + n / 20) % 20];
  const std::string_view c = kWordsC[(3 * n + n / 40) % 8];
  const std::string a_lower = ascii_lower(a);
  const std::string b_lower = ascii_lower(b.word);

  DemoMod out;
  auto& mod = out.mod;
  mod.name = fmt::format("{} {} {}", a, b.word, c);
  // The word tables and creators repeat every 4,800 numbers; from the second round on a round
  // number keeps the names (and refs) apart, or a library above 4,809 mods could never be filled
  // (the search for a free ref would never end and the demo would not start).
  if (const std::uint64_t round = n / kNameCycle; round > 0) mod.name += fmt::format(" {}", round + 1);
  const DemoCreator& creator = kCreators[n % 6];
  mod.ref = fmt::format("{}/{}", creator.handle, backend::slugify(mod.name));
  mod.author = std::string(creator.display_name);
  const std::uint64_t h = fnv1a64(mod.ref);

  switch (n % 10) {
    case 0:
    case 5: mod.kind = ModKind::Config; break;
    case 3: mod.kind = ModKind::Script; break;
    case 7: mod.kind = n % 20 == 7 ? ModKind::Plugin : ModKind::AssetPack; break;
    default: mod.kind = ModKind::AssetPack; break;
  }

  mod.categories.emplace_back(b.category);
  const std::string_view extra = kExtraCategories[h % 10];
  if (n % 3 == 0 && extra != b.category) mod.categories.emplace_back(extra);
  if (mod.kind == ModKind::Script && std::ranges::find(mod.categories, "scripts") == mod.categories.end()) {
    mod.categories.emplace_back("scripts");
  }
  mod.tags = category_tags(mod.categories);

  if (n % 37 == 5) {
    mod.compat = CompatStatus::Incompatible;
  } else if (n % 11 == 0) {
    mod.compat = CompatStatus::NeedsUpdate;
  } else if (n % 23 == 7) {
    mod.compat = CompatStatus::Unknown;
  } else {
    mod.compat = CompatStatus::Compatible;
  }

  const std::uint64_t major = n % 3 + 1;
  const std::uint64_t minor = n % 7;
  const std::uint64_t patch = n % 4;
  out.set_version(fmt::format("{}.{}.{}", major, minor, patch));

  switch (mod.kind) {
    case ModKind::AssetPack: mod.size_bytes = h % 2'400'000'000ULL + 8'000'000ULL; break;
    case ModKind::Config: mod.size_bytes = h % 2'000'000ULL + 40'000ULL; break;
    default: mod.size_bytes = h % 30'000'000ULL + 200'000ULL; break;
  }

  const std::int64_t r = static_cast<std::int64_t>(h % 66) - static_cast<std::int64_t>(h % 20) + 1;
  mod.installed_at = demo_time_text(h, static_cast<std::uint32_t>(h % 66 + 1));
  mod.updated_at = demo_time_text(h, static_cast<std::uint32_t>(std::max<std::int64_t>(r, 0)));

  std::optional<std::string> previous;
  if (patch > 0) {
    previous = fmt::format("{}.{}.{}", major, minor, patch - 1);
  } else if (minor > 0) {
    previous = fmt::format("{}.{}.0", major, minor - 1);
  }
  if (previous) out.previousVersions.push_back(*previous);

  out.changelog.push_back(
      {mod.version, ten_chars(mod.updated_at), fmt::format("Tuned {} and fixed reported issues.", b_lower)});
  if (previous) {
    out.changelog.push_back({*previous,
                             ten_chars(demo_time_text(h, static_cast<std::uint32_t>(std::max<std::int64_t>(r - 25, 0)))),
                             "First release for game build 1.0.120."});
  }

  if (n % 19 == 4) {
    DemoUpdateOffer offer;
    offer.version = fmt::format("{}.{}.0", major, minor + 1);
    offer.published_at = demo_time_text(h, 70);
    offer.size_bytes = mod.size_bytes / 4 + 1'000'000ULL;
    offer.compatible = n % 38 != 4;
    offer.notes = fmt::format("New {} variants and fixes for build {}.", b_lower, game_build);
    mod.update_available = offer.version;
    out.pendingUpdate = std::move(offer);
  }

  mod.summary = fmt::format("{} {} for Vice City and Leonida.", a_lower, b_lower);
  out.description =
      fmt::format("{} {} reworks {} with hand-made assets, tested on game build {}. Works with most other {} mods; "
                  "load it after base packs.",
                  mod.summary, mod.name, b_lower, game_build, b.category);
  mod.thumbnail_url = fmt::format("art:{}", kArt[(h / 7) % 12]);
  out.words = {b_lower, a_lower};

  if (mod.kind == ModKind::Script || mod.kind == ModKind::Plugin) {
    out.dependencies.push_back({"quorvel/quorvel-core", "^1.2.0", backend::DependencyRelation::Required});
    out.dependencies.push_back({"loader:script-hook", "*", backend::DependencyRelation::Required});
  } else if (n % 13 == 2) {
    out.dependencies.push_back({"quorvel/quorvel-core", "^1.0.0", backend::DependencyRelation::Required});
  }

  mod.has_code = mod.kind == ModKind::Script || mod.kind == ModKind::Plugin;
  mod.verified_creator = h % 3 == 0;
  mod.source = n % 29 == 13 ? backend::ModSource::Local : backend::ModSource::Platform;
  if (n % 29 == 13) {
    mod.scan_status = std::nullopt;
  } else if (n % 37 == 5) {
    mod.scan_status = backend::ScanStatus::Pending;
  } else {
    mod.scan_status = backend::ScanStatus::Clean;
  }
  mod.pinned = false;
  mod.enabled = true;
  mod.load_order = 0;
  out.policy = backend::UpdatePolicy::Notify;

  out.rating = static_cast<double>(h % 14) / 10.0 + 3.6;
  out.downloads = h % 90'000ULL + 500ULL;
  out.ratings = static_cast<std::uint32_t>(h % 900 + 10);
  out.filesCount = files_count_for(mod.kind, mod.size_bytes, h);

  out.options = demo_mod_options(mod.ref, mod.kind, n);
  out.files = demo_mod_files(mod.ref, mod.categories);
  return out;
}

namespace {

DemoMod fixture_record(const FixtureDataset& dataset, const FixtureMod& fixture, std::size_t index) {
  DemoMod out;
  auto& mod = out.mod;
  mod.ref = fixture.ref;
  mod.name = fixture.name;
  mod.summary = fixture.summary;
  out.description = fixture.description;
  mod.kind = fixture.kind;
  mod.categories = fixture.categories;
  mod.tags = category_tags(fixture.categories);
  out.words = fixture.tags;
  out.set_version(fixture.version);
  mod.size_bytes = fixture.size_bytes;
  out.rating = fixture.rating;
  out.ratings = fixture.ratings;
  out.downloads = fixture.downloads;
  mod.compat = fixture.compat;

  const auto slash = fixture.ref.find('/');
  const std::string owner = slash == std::string::npos ? std::string() : fixture.ref.substr(0, slash);
  const auto creator = std::ranges::find(dataset.creators, owner, &FixtureCreator::handle);
  if (creator != dataset.creators.end()) {
    mod.author = creator->display_name;
    mod.verified_creator = creator->verified;
  } else {
    mod.author = title_from_slug(owner);
    mod.verified_creator = false;
  }

  mod.installed_at = fixture.installed_at.value_or(fixture.updated_at);
  mod.updated_at = fixture.updated_at;
  mod.thumbnail_url = fmt::format("art:{}", fixture.art);
  out.heroImageUrl = fixture.ref == "qorvstudio/enhanced-vice-city-lighting" ? std::string("art:sunset-palms-hero")
                                                                              : fmt::format("art:{}", fixture.art);
  mod.enabled = fixture.enabled.value_or(false);
  mod.load_order = fixture.load_order.value_or(0);
  mod.has_code = fixture.has_code.value_or(kind_has_code(fixture.kind));
  mod.source = backend::ModSource::Platform;
  mod.pinned = false;
  mod.scan_status = backend::ScanStatus::Clean;
  out.policy = backend::UpdatePolicy::Notify;

  if (auto deps = dataset.dependencies.find(fixture.ref); deps != dataset.dependencies.end()) {
    for (const auto& dep : deps->second) out.dependencies.push_back({dep.ref, dep.range, dep.relation});
  }
  if (auto log = dataset.changelog.find(fixture.ref); log != dataset.changelog.end() && !log->second.empty()) {
    for (const auto& entry : log->second) out.changelog.push_back({entry.version, entry.date, entry.notes});
    if (log->second.size() >= 2) out.previousVersions.push_back(log->second[1].version);
  } else {
    out.changelog.push_back({fixture.version, ten_chars(fixture.updated_at),
                             fmt::format("{} {}: compatibility with game build {}.", fixture.name, fixture.version,
                                         dataset.game_build)});
  }

  if (fixture.latest_version && *fixture.latest_version != fixture.version) {
    DemoUpdateOffer offer;
    offer.version = *fixture.latest_version;
    offer.notes = fmt::format("Support for game build {}; fixes and performance improvements.", dataset.game_build);
    offer.published_at = "2025-03-07T15:00:00Z";
    offer.size_bytes = fixture.size_bytes / 3;
    offer.compatible = true;
    mod.update_available = offer.version;
    out.pendingUpdate = std::move(offer);
  }

  out.options = demo_mod_options(fixture.ref, fixture.kind, index);
  out.files = demo_mod_files(fixture.ref, fixture.categories);
  out.filesCount = files_count_for(fixture.kind, fixture.size_bytes, fnv1a64(fixture.ref));
  return out;
}

DemoMod hand_made_entry(std::size_t i, std::string_view game_build) {
  const HandMade& row = kHandMade[i];
  DemoMod out = generate_demo_mod(500 + i, game_build);
  auto& mod = out.mod;
  mod.ref = fmt::format("{}/{}", row.handle, row.slug);
  mod.name = std::string(row.name);
  const auto creator = std::ranges::find(kCreators, row.handle, &DemoCreator::handle);
  mod.author = creator != kCreators.end() ? std::string(creator->display_name) : title_from_slug(row.handle);
  mod.kind = row.kind;
  mod.has_code = kind_has_code(row.kind);
  mod.size_bytes = row.size_bytes;
  mod.thumbnail_url = fmt::format("art:{}", row.art);
  mod.categories = {std::string(row.category)};
  mod.tags = {category_tag(row.category)};
  mod.summary = fmt::format("{} for Vice City.", row.name);
  out.set_version("1.0.0");
  out.pendingUpdate.reset();
  mod.update_available.reset();
  out.previousVersions.clear();
  out.files = demo_mod_files(mod.ref, mod.categories);
  return out;
}

}  // namespace

DemoCatalog build_demo_catalog_from(FixtureDataset dataset, std::uint32_t size, std::uint32_t disabled_target) {
  DemoCatalog out;
  const std::string game_build = dataset.game_build;
  std::vector<std::optional<std::pair<DemoMod, bool>>> positions(size);
  std::deque<std::pair<DemoMod, bool>> waiting;
  std::set<std::string, std::less<>> taken;
  for (const auto& fixture : dataset.mods) taken.insert(fixture.ref);

  std::uint64_t placed = 0;
  std::uint64_t disabled_installed = 0;
  for (std::size_t i = 0; i < dataset.mods.size(); ++i) {
    const FixtureMod& fixture = dataset.mods[i];
    DemoMod record = fixture_record(dataset, fixture, i);
    if (!fixture.installed) {
      out.catalog.insert_or_assign(fixture.ref, std::move(record));
      continue;
    }
    const bool enabled = fixture.enabled.value_or(false);
    if (!enabled) ++disabled_installed;
    const std::uint32_t at = fixture.load_order.value_or(0);
    if (at >= 1 && at <= size && !positions[at - 1]) {
      positions[at - 1].emplace(std::move(record), enabled);
      ++placed;
    } else {
      waiting.emplace_back(std::move(record), enabled);
    }
  }

  const std::uint64_t remaining = disabled_target > disabled_installed ? disabled_target - disabled_installed : 0;
  const std::uint64_t filled = placed + waiting.size();
  const std::uint64_t to_generate = size > filled ? size - filled : 0;
  std::uint64_t step = 1;
  if (to_generate != 0) {
    step = 11;
    while (std::gcd(step, to_generate) != 1) ++step;
  }

  std::uint64_t n = 0;
  for (std::uint64_t l = 0; l < to_generate;) {
    DemoMod generated = generate_demo_mod(n++, game_build);
    if (!taken.insert(generated.mod.ref).second) continue;
    const bool enabled = (step * l) % to_generate >= remaining;
    generated.mod.enabled = enabled;
    waiting.emplace_back(std::move(generated), enabled);
    ++l;
  }

  out.library.reserve(size);
  out.profileEntries.reserve(size);
  for (auto& slot : positions) {
    if (!slot) {
      if (waiting.empty()) continue;
      slot.emplace(std::move(waiting.front()));
      waiting.pop_front();
    }
    out.profileEntries.emplace_back(slot->first.mod.ref, slot->second);
    out.library.push_back(std::move(slot->first));
  }

  for (std::size_t i = 0; i < kHandMade.size(); ++i) {
    DemoMod entry = hand_made_entry(i, game_build);
    std::string ref = entry.mod.ref;
    out.catalog.insert_or_assign(std::move(ref), std::move(entry));
  }
  out.dataset = std::move(dataset);
  return out;
}

std::expected<DemoCatalog, std::string> build_demo_catalog(std::uint32_t size, std::uint32_t disabled_target) {
  auto dataset = load_demo_dataset();
  if (!dataset) return std::unexpected(std::move(dataset.error()));
  return build_demo_catalog_from(std::move(*dataset), size, disabled_target);
}

std::expected<DemoCatalog, std::string> load_demo_catalog() {
  const char* raw = std::getenv("QUORVEL_DEMO_LIBRARY_SIZE");
  std::optional<std::string_view> value;
  if (raw != nullptr && platform::is_valid_utf8(raw)) value = std::string_view(raw);
  const std::uint32_t size = parse_demo_library_size(value);
  return build_demo_catalog(size, demo_disabled_target(size));
}

}  // namespace qv::demo
