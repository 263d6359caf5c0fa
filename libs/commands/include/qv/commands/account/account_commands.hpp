#pragma once
// The account commands of the page: the sign-in state (auth_state, auth_sign_in,
// auth_cancel_sign_in, auth_sign_out), profile completion (auth_complete_profile), the creator
// opt-in (account_become_creator) and the catalogue proxy (catalog_get). Each awaits the backend
// operation of its name; a sign-in state answers in the reply form of auth_state_to_json.
#include <string>

#include "qv/backend/social/catalog_response.hpp"
#include "qv/commands/app_state.hpp"
#include "qv/commands/dispatcher.hpp"

namespace qv::commands {

// {"status":…,"body":…} and "contentType" only when the answer had one, in that order.
std::string catalog_response_to_json(const backend::CatalogResponse& response);

void add_account_commands(CommandTable& table, AppState& state);

}  // namespace qv::commands
