#include "qv/core/session/social_gate.hpp"

#include "qv/core/session/auth_service.hpp"

namespace qv::core {

PlatformTask<SocialReply> social_platform(const AuthService& auth, PlatformApi& api, SocialRequest request) {
  const SessionState state = auth.state();
  if (std::holds_alternative<session_state::OfflineGrace>(state)) {
    co_return std::unexpected(CoreError::offline("this needs a connection to the platform"));
  }
  if (!std::holds_alternative<session_state::SignedIn>(state)) co_return std::unexpected(CoreError::not_signed_in());
  auto sending = api.social(std::move(request));
  co_return co_await std::move(sending);
}

PlatformTask<FetchedCollection> fetch_collection_to_install(const CorePorts& ports, std::string collection_id) {
  auto fetching = ports.api->collections(collection_call::Fetch{std::move(collection_id)});
  auto answer = co_await std::move(fetching);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  if (auto* fetched = std::get_if<collection_answer::Collection>(&*answer)) co_return std::move(fetched->collection);
  co_return std::unexpected(CoreError::internal("unexpected answer to a collection fetch"));
}

}  // namespace qv::core
