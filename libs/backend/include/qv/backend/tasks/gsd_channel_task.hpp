#pragma once
// Keeping the game support definition's channel in line with the build and the signed-in account:
// an admin follows the internal channel, everybody else the public one (beta on beta and nightly
// builds, stable otherwise). Each change of the sign-in state starts one run; runs go one after
// the other in the whole process. A platform that refuses the channel (401 or 403, also when the
// service kept its last good copy because of one) sends the service back to the public channel;
// a channel without any definition sends it back to where it was. The internal channel is asked
// for with the user's access token, and its definitions pass the same trust chain as public ones.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/core/session/session_state.hpp"
#include "qv/gsd/channel.hpp"
#include "qv/gsd/refresh.hpp"
#include "qv/shell_core/startup_config.hpp"

namespace qv::backend {

// The definition service as the channel task uses it.
class ChannelDefinitions {
 public:
  virtual ~ChannelDefinitions() = default;
  virtual gsd::GsdChannel channel() const = 0;
  virtual void set_channel(gsd::GsdChannel channel) = 0;
  // Fetches the current channel's definition, with `token` as bearer token when given. Blocking.
  virtual gsd::GsdResult<gsd::RefreshOutcome> refresh(const std::optional<std::string>& token) = 0;
  // Whether a definition is active now.
  virtual bool has_active() const = 0;
};

// The sign-in as the channel task uses it.
class ChannelSession {
 public:
  virtual ~ChannelSession() = default;
  virtual core::SessionState state() const = 0;
  // The access token (the session may be renewed first); none when it cannot be had.
  virtual asio::awaitable<std::optional<std::string>> access_token() = 0;
};

struct GsdChannelDeps {
  std::shared_ptr<ChannelDefinitions> definitions;
  std::shared_ptr<ChannelSession> session;
  shell_core::BuildChannel build_channel = shell_core::BuildChannel::stable;
  // Runs the fetches and the build check; the build check itself is `recheck`, awaited.
  platform::Runtime* runtime = nullptr;
  std::function<void()> recheck_builds_blocking;
};

// beta for beta and nightly builds, stable for stable ones.
gsd::GsdChannel public_gsd_channel(shell_core::BuildChannel build);
// The platform refused the channel: a 401 or 403 answer, or the last good copy kept because of one.
bool gsd_channel_refused(const gsd::GsdResult<gsd::RefreshOutcome>& fetch);

// One run over the given services (see the file's comment).
asio::awaitable<void> run_gsd_channel_task(GsdChannelDeps deps);
// One run over the real backend's definition service and session; nothing in recovery mode.
asio::awaitable<void> run_gsd_channel_task(RealBackendHandle backend);

}  // namespace qv::backend
