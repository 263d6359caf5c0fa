#pragma once
// The checks the social and collection operations run on the page's arguments before anything is
// sent (ids, comment texts, collection names, descriptions and item lists), the encoding of a
// value placed into an API path, and the online gate. All of them are pure but the gate, which
// reads a snapshot of the sign-in state. Every refusal is VALIDATION without details.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/library_records/mod_options.hpp"
#include "qv/net/catalogue/collection_item_values.hpp"

namespace qv::core {
class AuthService;
}

namespace qv::backend {

inline constexpr std::size_t kMaxPlatformIdBytes = 64;
inline constexpr std::size_t kMaxCommentChars = 5000;
inline constexpr std::size_t kMaxCollectionNameChars = 80;
inline constexpr std::size_t kMaxCollectionDescriptionChars = 1000;
inline constexpr std::size_t kMaxCollectionItems = 500;

// The trimmed id: 1 to 64 ASCII letters, digits, "-" and "_"; else "That isn't a {kind} id.".
std::expected<std::string, AppError> check_platform_id(std::string_view text, std::string_view kind);

// The trimmed text (inner blanks and line breaks kept): "A comment can't be empty.", "A comment
// can have at most 5000 characters." (characters are Unicode scalar values).
std::expected<std::string, AppError> check_comment_body(std::string_view text);

struct CollectionFields {
  std::string name;                        // its words joined by one blank
  std::optional<std::string> description;  // trimmed; a blank one is absent
  friend bool operator==(const CollectionFields&, const CollectionFields&) = default;
};

// The name first ("A collection needs a name.", "Collection names can be at most 80
// characters."), then the description ("Descriptions can be at most 1000 characters.").
std::expected<CollectionFields, AppError> check_collection_fields(std::string_view name,
                                                                  const std::optional<std::string>& description);

// At most 500 items as given ("Collections hold at most 500 mods."), each version id checked as a
// "version" id; a later item of a mod already listed (modRef trimmed, ASCII case ignored; for a
// blank modRef the version id) is left out.
std::expected<std::vector<net::CollectionItemBody>, AppError> check_collection_items(
    const std::vector<CollectionItemInput>& items);

// One URL path segment, form-encoded: ASCII letters, digits, "*", "-", "." and "_" kept, a blank
// as "+", every other byte "%XX" (upper-case hexadecimal).
std::string form_encode(std::string_view text);

// Signed in passes; offline grace is OFFLINE "You appear to be offline: this needs a connection to
// the platform"; anything else NOT_SIGNED_IN.
std::expected<void, AppError> require_online(const core::AuthService& auth);

}  // namespace qv::backend
