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
  core::CoreResult<core::ResolvedGraph> resolve(core::ResolveRequest, const core::CancelFlag*) override {
    return unexpected_call("resolve");
  }
  core::CoreResult<std::vector<core::UpdateCandidate>> check_updates(core::UpdateCheckRequest,
                                                                     const core::CancelFlag*) override {
    return unexpected_call("check_updates");
  }
  core::CoreResult<core::RemoteMod> get_mod(const manifest::RefParts&, const core::CancelFlag*) override {
    return unexpected_call("get_mod");
  }
  core::CoreResult<std::optional<core::RemoteVersionDetail>> get_version(const std::string&,
                                                                         const core::CancelFlag*) override {
    return unexpected_call("get_version");
  }
  core::CoreResult<std::optional<manifest::RefParts>> resolve_loader(const std::string&,
                                                                     const std::optional<manifest::BuildVersion>&,
                                                                     const core::CancelFlag*) override {
    return unexpected_call("resolve_loader");
  }
  core::CoreResult<core::SocialReply> social(core::SocialRequest, const core::CancelFlag*) override {
    return unexpected_call("social");
  }
  core::CoreResult<core::CollectionAnswer> collections(core::CollectionCall, const core::CancelFlag*) override {
    return unexpected_call("collections");
  }
  core::CoreResult<core::DownloadTicket> download_ticket(core::DownloadTicketRequest, const core::CancelFlag*) override {
    return unexpected_call("download_ticket");
  }
  core::CoreResult<core::RevocationFetch> revocations(const std::optional<std::string>&,
                                                      const core::CancelFlag*) override {
    return unexpected_call("revocations");
  }

 protected:
  static std::unexpected<core::CoreError> unexpected_call(std::string_view operation) {
    return std::unexpected(core::CoreError::internal(std::string("unexpected platform call: ") + std::string(operation)));
  }
};

}  // namespace qv::testing
