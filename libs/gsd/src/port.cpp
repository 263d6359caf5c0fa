#include "qv/gsd/port.hpp"

#include <exception>
#include <expected>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include "qv/gsd/model_reader.hpp"
#include "qv/gsd/service.hpp"
#include "qv/platform/caught_failure.hpp"

namespace qv::gsd {

namespace {

// The service's refresh, run on the pool for blocking work; it awaits nothing. A throw ends it as
// INTERNAL and is reported as the failure it is.
asio::awaitable<core_types::CoreResult<GsdChange>> refresh_on_pool(std::shared_ptr<GsdService> service,
                                                                   std::optional<std::string> token) {
  try {
    co_return refresh_answer_to_change(refresh_gsd(*service, token));
  } catch (...) {
    const std::string text = platform::report_caught_failure("the definition refresh", std::current_exception());
    co_return std::unexpected(core_types::CoreError::internal("the definition refresh failed: " + text));
  }
}

}  // namespace

ServicePort::ServicePort(std::shared_ptr<GsdService> service, std::shared_ptr<const platform::KnownFolders> folders,
                         AccessTokenSource tokens, asio::any_io_executor blocking)
    : service_(std::move(service)),
      folders_(std::move(folders)),
      tokens_(std::move(tokens)),
      blocking_(std::move(blocking)) {}

core_types::CoreResult<model::Gsd> ServicePort::definition_for(std::string_view game) const {
  if (game != service_->game()) return std::unexpected(core_types::CoreError::not_found("game support definition", std::string(game)));
  // Answers at once, also while the first refresh after the start is still fetching a definition:
  // the pages asked meanwhile are told to ask again once it is active (the refresh loop), so no
  // view, deploy or Play waits on the web service.
  auto snapshot = gsd_snapshot(*service_);
  if (!snapshot) return std::unexpected(gsd_error_to_core(std::move(snapshot.error())));
  return model::parse_verified_definition(snapshot->envelope.body);
}

std::optional<bool> ServicePort::direct_launch_after_failure(std::string_view game,
                                                             std::span<const std::uint32_t> build) const {
  if (game != service_->game()) return std::nullopt;
  auto snapshot = gsd_snapshot(*service_);
  if (!snapshot) return std::nullopt;
  return model::direct_launch_of_unreadable(snapshot->envelope.body, build);
}

asio::awaitable<core_types::CoreResult<GsdChange>> ServicePort::refresh() {
  std::optional<std::string> token;
  if (tokens_) {
    auto asked = tokens_();
    token = co_await std::move(asked);
  }
  // Named before the await: g++ 12 destroys a temporary of an awaited expression twice.
  auto run = asio::co_spawn(blocking_, refresh_on_pool(service_, std::move(token)), asio::use_awaitable);
  co_return co_await std::move(run);
}

core_types::CoreResult<EvaluatedRoots> ServicePort::evaluate_install(const model::Gsd& view,
                                                               const InstallLocation& install) const {
  // The Documents and application data folders are those the game itself sees: on Linux the ones
  // of the Wine prefix its folder lies in, so they are asked for each install rather than once for
  // the user when the port is built.
  auto roots = evaluate_roots(view, install, folders_->for_install(install.root));
  if (!roots) return std::unexpected(gsd_error_to_core(std::move(roots.error())));
  return std::move(*roots);
}

}  // namespace qv::gsd
