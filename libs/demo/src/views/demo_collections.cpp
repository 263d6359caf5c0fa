#include "qv/demo/demo_collections.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "qv/backend/library_records/library_enums.hpp"
#include "qv/demo/demo_ids.hpp"
#include "qv/demo/demo_texts.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::demo {

namespace {

constexpr std::size_t kMaxCollectionIdBytes = 64;
constexpr std::size_t kMaxCollectionDescriptionChars = 1000;
constexpr std::size_t kMaxLibraryPicks = 12;

bool collection_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

json::JsonValue string_array(const std::vector<std::string>& texts) {
  json::Array out;
  for (const auto& text : texts) out.emplace_back(text);
  return json::JsonValue(std::move(out));
}

}  // namespace

std::expected<std::string, AppError> check_collection_id(std::string_view id) {
  const std::string_view trimmed = platform::trim(id);
  if (trimmed.empty() || trimmed.size() > kMaxCollectionIdBytes || !std::ranges::all_of(trimmed, collection_id_char)) {
    return std::unexpected(demo_error(backend::ErrorCode::Validation, "That isn't a collection link."));
  }
  return std::string(trimmed);
}

std::vector<DemoInstallRequest> demo_collection_picks(const DemoState& state, std::string_view id) {
  const std::uint64_t h = fnv1a64(id);
  std::vector<std::string> picked;
  const std::size_t n = state.library.size();
  if (n > 0) {
    constexpr std::uint64_t kStrides[4] = {7, 11, 13, 17};
    const std::uint64_t base = h % n;
    const std::uint64_t stride = kStrides[h % 4];
    const std::size_t limit = std::min(n, kMaxLibraryPicks);
    for (std::size_t j = 0; j < limit; ++j) {
      const std::string& ref = state.library[(base + j * stride) % n].mod.ref;
      if (std::ranges::find(picked, ref) == picked.end()) picked.push_back(ref);
    }
  }
  auto key = state.catalog.begin();
  for (std::uint64_t skip = h % 3; skip > 0 && key != state.catalog.end(); --skip) ++key;
  for (int taken = 0; taken < 2 && key != state.catalog.end(); ++taken, ++key) picked.push_back(key->first);
  std::vector<DemoInstallRequest> out;
  out.reserve(picked.size());
  for (auto& ref : picked) out.push_back({std::move(ref), std::nullopt, true});
  return out;
}

std::expected<std::optional<std::string>, AppError> check_collection_description(const std::optional<std::string>& text) {
  if (!text) return std::optional<std::string>{};
  const std::string_view trimmed = platform::trim(*text);
  if (trimmed.empty()) return std::optional<std::string>{};
  if (platform::count_scalars(trimmed) > kMaxCollectionDescriptionChars) {
    return std::unexpected(demo_error(backend::ErrorCode::Validation, "Descriptions can be at most 1,000 characters."));
  }
  return std::optional<std::string>(std::string(trimmed));
}

json::JsonValue collection_item_mod_view(const backend::CollectionItemInput& item, const DemoMod* mod) {
  const std::string now = demo_now_text();
  const auto slash = item.mod_ref.find('/');
  const std::string owner = slash == std::string::npos ? std::string() : item.mod_ref.substr(0, slash);
  const std::string slug = slash == std::string::npos ? item.mod_ref : item.mod_ref.substr(slash + 1);
  const std::string name = mod != nullptr ? mod->mod.name : slug;

  json::JsonValue thumbnail;
  if (mod != nullptr && mod->mod.thumbnail_url) {
    thumbnail = json::JsonValue(json::Object{{"url", json::JsonValue(*mod->mod.thumbnail_url)},
                                         {"width", json::JsonValue(std::uint64_t{640})},
                                         {"height", json::JsonValue(std::uint64_t{360})},
                                         {"alt", json::JsonValue(name)}});
  }
  json::JsonValue rating_avg;
  if (mod != nullptr && mod->rating && std::isfinite(*mod->rating)) rating_avg = json::JsonValue(*mod->rating);

  json::Object author{{"handle", json::JsonValue(owner)},
                      {"displayName", json::JsonValue(mod != nullptr ? mod->mod.author : owner)},
                      {"avatarUrl", json::JsonValue()},
                      {"verified", json::JsonValue(mod != nullptr && mod->mod.verified_creator.value_or(false))},
                      {"kind", json::JsonValue("user")}};
  json::Object latest{{"id", json::JsonValue(item.version_id)},
                      {"version", json::JsonValue(item.version)},
                      {"channel", json::JsonValue("release")},
                      {"publishedAt", json::JsonValue(mod != nullptr ? mod->mod.updated_at : now)},
                      {"gameBuilds", json::JsonValue(">=1.0.120 <1.1")},
                      {"sizeBytes", json::JsonValue(mod != nullptr ? mod->mod.size_bytes : std::uint64_t{0})}};
  json::Object stats{{"downloads", json::JsonValue(mod != nullptr ? mod->downloads : std::uint64_t{0})},
                     {"followers", json::JsonValue(std::uint64_t{0})},
                     {"rating", json::JsonValue(json::Object{{"avg", std::move(rating_avg)},
                                                         {"count", json::JsonValue(std::uint64_t{mod != nullptr ? mod->ratings : 0u})}})}};
  return json::JsonValue(json::Object{
      {"id", json::JsonValue("mod_" + hash16(item.mod_ref))},
      {"ref", json::JsonValue(json::Object{{"owner", json::JsonValue(owner)}, {"slug", json::JsonValue(slug)}})},
      {"name", json::JsonValue(name)},
      {"summary", json::JsonValue(mod != nullptr ? mod->mod.summary : std::string())},
      {"kind", json::JsonValue(std::string(mod != nullptr ? backend::mod_kind_name(mod->mod.kind) : "asset-pack"))},
      {"categories", string_array(mod != nullptr ? mod->mod.categories : std::vector<std::string>{})},
      {"tags", string_array(mod != nullptr ? mod->mod.tags : std::vector<std::string>{})},
      {"thumbnail", std::move(thumbnail)},
      {"author", json::JsonValue(std::move(author))},
      {"latestVersion", json::JsonValue(std::move(latest))},
      {"stats", json::JsonValue(std::move(stats))},
      {"compat", json::JsonValue("unknown")},
      {"hasCode", json::JsonValue(mod != nullptr && mod->mod.has_code)},
      {"nsfw", json::JsonValue(false)},
      {"featured", json::JsonValue(false)},
      {"publishedAt", json::JsonValue(mod != nullptr ? mod->mod.installed_at : now)},
      {"updatedAt", json::JsonValue(mod != nullptr ? mod->mod.updated_at : now)},
  });
}

std::string demo_comment_html(std::string_view text) {
  std::string unified;
  unified.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    unified.push_back(text[i]);
  }
  std::string out;
  std::string_view rest = unified;
  for (;;) {
    const auto split = rest.find("\n\n");
    const std::string_view paragraph = platform::trim(rest.substr(0, split));
    if (!paragraph.empty()) out += demo_body_html(paragraph);
    if (split == std::string_view::npos) break;
    rest.remove_prefix(split + 2);
  }
  return out;
}

std::expected<DemoCollection*, AppError> find_demo_collection(std::vector<DemoCollection>& collections, std::string_view id) {
  const std::string_view trimmed = platform::trim(id);
  for (auto& collection : collections) {
    if (collection.id == trimmed) return &collection;
  }
  return std::unexpected(demo_error(backend::ErrorCode::NotFound, "Collection not found."));
}

void DemoState::touch_collection(std::vector<DemoCollection>& collections, std::string_view id) {
  auto found = std::ranges::find(collections, id, &DemoCollection::id);
  if (found == collections.end()) return;
  DemoCollection moved = std::move(*found);
  collections.erase(found);
  moved.updated_at = demo_now_text();
  collections.insert(collections.begin(), std::move(moved));
}

std::expected<std::vector<backend::CollectionItemInput>, AppError> DemoState::resolve_collection_items(
    std::vector<backend::CollectionItemInput> items) {
  if (items.size() > kMaxCollectionItems) {
    return std::unexpected(demo_error(backend::ErrorCode::Validation, "Collections hold at most 500 mods."));
  }
  std::vector<backend::CollectionItemInput> kept;
  kept.reserve(items.size());
  for (auto& item : items) {
    if (platform::trim(item.version_id).empty()) {
      return std::unexpected(demo_error(backend::ErrorCode::Validation, "Unknown version in the collection."));
    }
    if (std::ranges::any_of(kept, [&](const backend::CollectionItemInput& k) { return k.mod_ref == item.mod_ref; })) continue;
    kept.push_back(std::move(item));
  }
  return kept;
}

}  // namespace qv::demo
