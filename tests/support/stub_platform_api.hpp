#pragma once
// A platform interface for tests: every operation fails with an internal error until a test's own
// fake overrides the ones it expects.
#include <optional>
#include <string>
#include <vector>

#include "qv/core/platform_api.hpp"

namespace qv::testing {

class StubPlatformApi : public core::PlatformApi {
 public:
  core_types::CoreResult<core::ResolvedGraph> resolve(core::ResolveRequest, const core_types::CancelFlag*) override {
    return unexpected_call("resolve");
  }
  core_types::CoreResult<std::vector<core_types::UpdateCandidate>> check_updates(core::UpdateCheckRequest,
                                                                     const core_types::CancelFlag*) override {
    return unexpected_call("check_updates");
  }
  core_types::CoreResult<core::DownloadTicket> download_ticket(const core::DownloadTicketRequest&, const core_types::CancelFlag*) override {
    return unexpected_call("download_ticket");
  }
  core_types::CoreResult<core::RemoteMod> get_mod(const manifest::RefParts&, const core_types::CancelFlag*) override {
    return unexpected_call("get_mod");
  }
  core_types::CoreResult<std::optional<core::RemoteVersionDetail>> get_version(const std::string&,
                                                                         const core_types::CancelFlag*) override {
    return unexpected_call("get_version");
  }
  core_types::CoreResult<std::optional<manifest::RefParts>> resolve_loader(const std::string&,
                                                                     const std::optional<manifest::BuildVersion>&,
                                                                     const core_types::CancelFlag*) override {
    return unexpected_call("resolve_loader");
  }
  core_types::CoreResult<core_types::SocialReply> social(core_types::SocialRequest, const core_types::CancelFlag*) override {
    return unexpected_call("social");
  }
  core_types::CoreResult<core_types::CollectionAnswer> collections(core_types::CollectionCall, const core_types::CancelFlag*) override {
    return unexpected_call("collections");
  }
  core_types::CoreResult<core::RevocationFetch> revocations(const std::optional<std::string>&,
                                                      const core_types::CancelFlag*) override {
    return unexpected_call("revocations");
  }

 protected:
  static std::unexpected<core_types::CoreError> unexpected_call(std::string_view operation) {
    return std::unexpected(core_types::CoreError::internal(std::string("unexpected platform call: ") + std::string(operation)));
  }
};

}  // namespace qv::testing
