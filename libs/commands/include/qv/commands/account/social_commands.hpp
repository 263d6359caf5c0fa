#pragma once
// The social and collection commands: ratings, follows, reports, comments, the user's collections
// and publishing a profile as a collection. Each reads its arguments, awaits the backend operation
// of its own name and answers its record as compact JSON (null for operations without a value).
#include "qv/commands/app_state.hpp"
#include "qv/commands/dispatcher.hpp"

namespace qv::commands {

// social_rate, social_follow, social_report, social_comment, social_comment_edit,
// social_comment_pin, social_comment_delete, collections_mine, collection_get, collections_delete,
// collections_create, collections_update, collections_add_items, collections_publish.
void add_social_commands(CommandTable& table, AppState& state);

}  // namespace qv::commands
