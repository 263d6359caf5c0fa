#pragma once
// The demo's collection and comment routines: the checks of a collection link, a description and
// a list of items; the lookup and renewal of a stored collection; the mods that stand for the
// contents of a collection link (picked from the link, so the same link always picks the same
// mods); the mod object shown for a collection item; and a comment's text as HTML.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/demo/demo_state.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::demo {

inline constexpr std::size_t kMaxCollectionItems = 500;

// The trimmed id: 1 to 64 ASCII letters, digits, "-" and "_"; else VALIDATION "That isn't a
// collection link.".
std::expected<std::string, AppError> check_collection_id(std::string_view id);

// Up to 12 library mods probed from the id's hash, then two catalogue mods (not de-duplicated
// against the first), each as a request for the catalogue's version.
std::vector<DemoInstallRequest> demo_collection_picks(const DemoState& state, std::string_view id);

// Trimmed; empty counts as absent; more than 1,000 characters is VALIDATION "Descriptions can be
// at most 1,000 characters.".
std::expected<std::optional<std::string>, AppError> check_collection_description(const std::optional<std::string>& text);

// The mod object of one collection item, from its demo mod when the caller found one.
json::JsonValue collection_item_mod_view(const backend::CollectionItemInput& item, const DemoMod* mod);

// Paragraphs at blank lines ("\r\n" read as "\n"), each trimmed, empty ones dropped, HTML-escaped
// (& < > ") with "<br>" between its lines, each as "<p>…</p>".
std::string demo_comment_html(std::string_view text);

// The first collection whose id equals the trimmed id, or NOT_FOUND "Collection not found."
// (the collection operations' DemoState::find_collection).
std::expected<DemoCollection*, AppError> find_demo_collection(std::vector<DemoCollection>& collections, std::string_view id);

}  // namespace qv::demo
