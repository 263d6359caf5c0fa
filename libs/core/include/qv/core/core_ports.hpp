#pragma once
// The record of the core's ports. Every core entry function receives it and reaches the library,
// the game, the definition, the deploy engine, the clock and the ids only through it.

#include <memory>

#include "qv/core/clock.hpp"
#include "qv/core/core_events.hpp"
#include "qv/core/games/game_ports.hpp"
#include "qv/core/install/download_queue.hpp"
#include "qv/core/session/identity_client.hpp"
#include "qv/core/session/platform_api.hpp"
#include "qv/core_types/common/id_generator.hpp"
#include "qv/core_types/common/secret_store.hpp"
#include "qv/core_types/deploy/deploy_port.hpp"
#include "qv/core_types/library/archive_port.hpp"
#include "qv/core_types/library/library_repo.hpp"
#include "qv/gsd/port.hpp"

namespace qv::core {

using namespace qv::core_types;

struct CorePorts {
  std::shared_ptr<LibraryRepo> repo;
  std::shared_ptr<DeployPort> deploy;
  std::shared_ptr<ArchivePort> archive;
  std::shared_ptr<PlatformApi> api;
  std::shared_ptr<DownloadQueue> downloads;
  std::shared_ptr<GameHost> game_host;
  std::shared_ptr<GamePort> game;
  std::shared_ptr<gsd::GsdPort> gsd;
  std::shared_ptr<VolumeProbe> volumes;
  std::shared_ptr<SecretStore> secrets;
  std::shared_ptr<IdentityClient> identity;
  std::shared_ptr<CoreEventSink> events;
  std::shared_ptr<Clock> clock;
  std::shared_ptr<IdGenerator> ids;
};

}  // namespace qv::core
