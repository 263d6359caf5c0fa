#pragma once
// A platform interface for tests: every operation fails with an internal error until a test's own
// fake overrides the ones it expects. Fakes write their operations as coroutines, so that, as in
// the program, nothing runs before the task is awaited.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/core/session/platform_api.hpp"

namespace qv::testing {

class StubPlatformApi : public core::PlatformApi {
 public:
  core::PlatformTask<core::ResolvedGraph> resolve(core::ResolveRequest) const override {
    co_return unexpected_call("resolve");
  }
  core::PlatformTask<std::vector<core_types::UpdateCandidate>> check_updates(core::UpdateCheckRequest) const override {
    co_return unexpected_call("check_updates");
  }
  core::PlatformTask<core::DownloadTicket> download_ticket(const core::DownloadTicketRequest&) const override {
    co_return unexpected_call("download_ticket");
  }
  core::PlatformTask<core::RemoteMod> get_mod(const manifest::RefParts&) const override {
    co_return unexpected_call("get_mod");
  }
  core::PlatformTask<std::optional<core::RemoteVersionDetail>> get_version(const std::string&) const override {
    co_return unexpected_call("get_version");
  }
  core::PlatformTask<std::optional<manifest::RefParts>> resolve_loader(
      const std::string&, const std::optional<manifest::BuildVersion>&) const override {
    co_return unexpected_call("resolve_loader");
  }
  core::PlatformTask<core_types::SocialReply> social(core_types::SocialRequest) const override {
    co_return unexpected_call("social");
  }
  core::PlatformTask<core_types::CollectionAnswer> collections(core_types::CollectionCall) const override {
    co_return unexpected_call("collections");
  }
  core::PlatformTask<core::RevocationFetch> revocations(const std::optional<std::string>&) const override {
    co_return unexpected_call("revocations");
  }

 protected:
  static std::unexpected<core_types::CoreError> unexpected_call(std::string_view operation) {
    return std::unexpected(core_types::CoreError::internal(std::string("unexpected platform call: ") + std::string(operation)));
  }
};

}  // namespace qv::testing
