#pragma once
// The one gate of the core's social actions, and the collection fetch of the collection install.
// Both are asynchronous: they await the web service's answer. A caller on the blocking pool waits
// for them with wait_platform_task.

#include <string>

#include "qv/core/core_ports.hpp"
#include "qv/core/session/platform_api.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/library/archive_records.hpp"
#include "qv/core_types/web/collection_calls.hpp"
#include "qv/core_types/web/social_records.hpp"

namespace qv::core {

using namespace qv::core_types;

class AuthService;

// Sends the action only for a signed-in user: in offline grace it fails with the offline error
// "this needs a connection to the platform", in any other state with NotSignedIn, and nothing
// reaches the web service. The sign-in state is a snapshot taken before the call. The caller
// keeps `auth` and `api` alive until the task ends.
PlatformTask<SocialReply> social_platform(const AuthService& auth, PlatformApi& api, SocialRequest request);

// The collection with the given id, for installing it. `ports` must outlive the await.
PlatformTask<FetchedCollection> fetch_collection_to_install(const CorePorts& ports, std::string collection_id);

}  // namespace qv::core
