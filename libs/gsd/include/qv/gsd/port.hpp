#pragma once
// The definition port: how the core asks for the definition of its game, has it refreshed and
// turns its roots into the folders of one install.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "qv/core_types/common/error.hpp"
#include "qv/gsd/eval.hpp"
#include "qv/gsd/model.hpp"
#include "qv/gsd/refresh.hpp"
#include "qv/platform/system/known_folders.hpp"

namespace qv::gsd {

class GsdService;

class GsdPort {
 public:
  virtual ~GsdPort() = default;
  // The core's view of the active definition of `game`, read afresh from its verified body.
  virtual core_types::CoreResult<model::Gsd> definition_for(std::string_view game) const = 0;
  // Fetches and activates a newer revision; the awaiting task holds no thread meanwhile.
  virtual asio::awaitable<core_types::CoreResult<GsdChange>> refresh() = 0;
  // The folders of the view's roots for one install. Touches no file.
  virtual core_types::CoreResult<EvaluatedRoots> evaluate_install(const model::Gsd& view,
                                                            const InstallLocation& install) const = 0;
  // Asked after `definition_for(game)` failed: whether that failure still tells that the game build
  // `build` starts without a launch method. None for a failure that doesn't say. The launch rules
  // take a direct-launch flag from one kind of failure of `definition_for`, while the port is
  // otherwise three operations (definition, refresh, evaluation) whose failures are the core's
  // plain errors; so the flag is a question of its own rather than part of the failure: the core's
  // one error type carries no definition data, and the answer depends on the install's build,
  // which `definition_for` is not given.
  virtual std::optional<bool> direct_launch_after_failure(std::string_view /*game*/,
                                                          std::span<const std::uint32_t> /*build*/) const {
    return std::nullopt;
  }
};

// Answers the signed-in user's access token, or none; never fails.
using AccessTokenSource = std::function<asio::awaitable<std::optional<std::string>>()>;

// The port over the definition service. Shared by every core service and safe to use from any
// thread. `refresh` awaits the token source, then runs the service's refresh (web request, checks
// and cache files, all blocking) on `blocking`, the runtime's pool for blocking work.
class ServicePort final : public GsdPort {
 public:
  ServicePort(std::shared_ptr<GsdService> service, std::shared_ptr<const platform::KnownFolders> folders,
              AccessTokenSource tokens, asio::any_io_executor blocking);

  core_types::CoreResult<model::Gsd> definition_for(std::string_view game) const override;
  asio::awaitable<core_types::CoreResult<GsdChange>> refresh() override;
  core_types::CoreResult<EvaluatedRoots> evaluate_install(const model::Gsd& view,
                                                    const InstallLocation& install) const override;
  // Says only for a loaded definition whose body no longer reads as the view while its build list
  // still does (a definition stored by another version of the program).
  std::optional<bool> direct_launch_after_failure(std::string_view game,
                                                  std::span<const std::uint32_t> build) const override;

 private:
  std::shared_ptr<GsdService> service_;
  std::shared_ptr<const platform::KnownFolders> folders_;
  AccessTokenSource tokens_;
  asio::any_io_executor blocking_;
};

}  // namespace qv::gsd
