#include "qv/gsd/port.hpp"

#include "qv/gsd/model_reader.hpp"
#include "qv/gsd/service.hpp"

namespace qv::gsd {

ServicePort::ServicePort(std::shared_ptr<GsdService> service, std::shared_ptr<const platform::KnownFolders> folders,
                         AccessTokenSource tokens)
    : service_(std::move(service)), folders_(std::move(folders)), tokens_(std::move(tokens)) {}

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
