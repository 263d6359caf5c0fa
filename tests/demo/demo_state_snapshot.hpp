#pragma once
// What a refused demo operation must leave as it was: the library and catalogue, the profiles and
// which one is active, the deployed record, the download queue, the stored install plans, the
// running jobs and the automatic-deploy generation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qv/demo/demo_backend.hpp"

namespace qv::demo::testing {

struct DemoStateSnapshot {
  std::vector<DemoMod> library;
  std::map<std::string, DemoMod> catalog;
  std::vector<DemoProfile> profiles;
  std::string active_profile_id;
  DeployedSnapshot deployed;
  std::vector<DemoDownload> downloads;
  std::vector<std::string> plan_ids;
  std::uint32_t running_jobs = 0;
  std::uint64_t auto_deploy_generation = 0;
  friend bool operator==(const DemoStateSnapshot&, const DemoStateSnapshot&) = default;
};

inline DemoStateSnapshot snapshot_demo_state(const DemoBackend& demo) {
  DemoStateSnapshot out;
  {
    auto locked = demo.lock_state();
    out.library = locked->library;
    out.catalog = locked->catalog;
    out.profiles = locked->profiles;
    out.active_profile_id = locked->active_profile_id;
    out.deployed = locked->deployed;
    out.downloads = locked->downloads;
    for (const auto& [id, plan] : locked->install_plans) out.plan_ids.push_back(id);
    std::ranges::sort(out.plan_ids);
    out.running_jobs = locked->running_jobs;
  }
  out.auto_deploy_generation = demo.shared()->auto_deploy.generation();
  return out;
}

}  // namespace qv::demo::testing
