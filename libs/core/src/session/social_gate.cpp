#include "qv/core/session/social_gate.hpp"

#include "qv/core/session/auth_service.hpp"
#include "qv/core/session/platform_task_wait.hpp"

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

CoreResult<FetchedCollection> fetch_collection_to_install(const CorePorts& ports, const std::string& collection_id,
                                                          const CancelFlag* cancel) {
  auto answer = wait_platform_task(ports.api->collections(collection_call::Fetch{collection_id}), cancel);
  if (!answer) return std::unexpected(answer.error());
  if (auto* fetched = std::get_if<collection_answer::Collection>(&*answer)) return std::move(fetched->collection);
  return std::unexpected(CoreError::internal("unexpected answer to a collection fetch"));
}

}  // namespace qv::core
