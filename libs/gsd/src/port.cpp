#include "qv/gsd/port.hpp"

#include "qv/gsd/model_reader.hpp"
#include "qv/gsd/service.hpp"

namespace qv::gsd {

namespace {

// Longer than the definition fetch's own limits, so the wait ends with the fetch's answer.
constexpr std::chrono::milliseconds kStartLoadWait{45'000};

}  // namespace

ServicePort::ServicePort(std::shared_ptr<GsdService> service, std::shared_ptr<const platform::KnownFolders> folders,
                         AccessTokenSource tokens)
    : service_(std::move(service)), folders_(std::move(folders)), tokens_(std::move(tokens)) {}

core_types::CoreResult<model::Gsd> ServicePort::definition_for(std::string_view game) const {
  if (game != service_->game()) return std::unexpected(core_types::CoreError::not_found("game support definition", std::string(game)));
  auto snapshot = gsd_snapshot(*service_);
  if (!snapshot && snapshot.error().is<gsd_error::NotAvailable>()) {
    // Right after the start the first refresh may still be fetching the definition: a call made
    // meanwhile waits for its answer instead of reporting that there is none.
    service_->wait_for_loads(kStartLoadWait);
    snapshot = gsd_snapshot(*service_);
  }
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

core_types::CoreResult<GsdChange> ServicePort::refresh() {
  std::optional<std::string> token = tokens_ ? tokens_() : std::nullopt;
  return refresh_answer_to_change(refresh_gsd(*service_, token));
}

core_types::CoreResult<EvaluatedRoots> ServicePort::evaluate_install(const model::Gsd& view,
                                                               const InstallLocation& install) const {
  auto roots = evaluate_roots(view, install, folders_->for_install(install.root));
  if (!roots) return std::unexpected(gsd_error_to_core(std::move(roots.error())));
  return std::move(*roots);
}

}  // namespace qv::gsd
