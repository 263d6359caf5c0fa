#include "qv/core/games/launch_setup_change.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "qv/core/deploy/launcher_folder_checks.hpp"
#include "qv/core/games/launch_methods.hpp"
#include "qv/core/install/install_roots.hpp"
#include "qv/core/library/lookups.hpp"
#include "qv/core_types/common/paths.hpp"
#include "qv/manifest/options/option_values.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::core {

using namespace qv::core_types;

namespace {

// A multi-choice value compares as a set of entries.
manifest::OptionValue comparable(manifest::OptionValue value) {
  if (auto* list = std::get_if<std::vector<std::string>>(&value)) std::ranges::sort(*list);
  return value;
}

CoreResult<std::optional<LaunchBinding>> chosen_binding(const CorePorts& ports, const StoredInstall& install,
                                                        const manifest::RefParts& id) {
  auto candidates = launch_method_candidates(ports, install);
  if (!candidates) return std::unexpected(candidates.error());
  const auto found = std::ranges::find_if(*candidates, [&](const auto& c) { return c.id == id; });
  if (found == candidates->end()) {
    return std::unexpected(CoreError::not_found("Mod loader", fmt::format("{}/{}", id.owner, id.slug)));
  }
  const manifest::ManifestLaunchMethod& candidate = *found;
  const std::optional<manifest::BuildVersion> build = known_game_build(install);
  if (build && !manifest::builds_match(candidate.builds, *build)) {
    return std::unexpected(CoreError::validation(
        fmt::format("{} {} doesn't list game build {}, so it can't be used for this game install.", candidate.name,
                    candidate.version.to_string(), build->to_string())));
  }
  LaunchBinding binding;
  binding.definition = candidate;
  if (install.launch && string_pair_eq({install.launch->definition.id.owner, install.launch->definition.id.slug},
                                       {candidate.id.owner, candidate.id.slug})) {
    if (install.launch->program && ports.game->check_launch_program(binding, *install.launch->program)) {
      binding.program = install.launch->program;
    }
    binding.options = manifest::option_values_for(candidate.options, install.launch->options);
  } else {
    if (auto found_program = ports.game->detect_launch_program(install, candidate)) {
      binding.program = platform::utf8_lossy(found_program->string());
    }
    binding.options = manifest::option_values_for(candidate.options, {});
  }
  return std::optional<LaunchBinding>(std::move(binding));
}

// Two program locations are the same when both are missing or name the same path: they are
// compared as paths, so the same file named with a doubled separator is no change.
bool same_program_location(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  return std::filesystem::path(*a) == std::filesystem::path(*b);
}

bool has_launcher_files(const DeployedState& state) {
  return std::ranges::any_of(state.files, [](const auto& file) { return file.first.root == TargetRoot::Launcher; });
}

}  // namespace

CoreResult<LaunchSetup> change_launch_setup(const CorePorts& ports, const std::string& install_id,
                                           const LaunchSetupChange& change) {
  auto loaded = get_game_install(*ports.repo, install_id);
  if (!loaded) return std::unexpected(loaded.error());
  const StoredInstall& install = *loaded;
  if (ports.game->is_running(install)) return std::unexpected(CoreError::game_running());

  std::optional<LaunchBinding> next = install.launch;
  if (change.method) {
    if (!*change.method) {
      next.reset();
    } else {
      auto chosen = chosen_binding(ports, install, **change.method);
      if (!chosen) return std::unexpected(chosen.error());
      next = std::move(*chosen);
    }
  }

  if ((change.program || change.options) && !next) {
    return std::unexpected(CoreError::validation("Choose a mod loader before setting its program or options."));
  }

  if (change.program) {
    if (!*change.program) {
      next->program.reset();
    } else {
      auto accepted = ports.game->check_launch_program(*next, **change.program);
      if (!accepted) return std::unexpected(accepted.error());
      next->program = std::move(*accepted);
    }
  }

  if (change.options) {
    for (const auto& [id, value] : *change.options) {
      const auto& options = next->definition.options;
      const auto option = std::ranges::find_if(options, [&](const manifest::ModOption& o) { return o.id == id; });
      if (option == options.end()) {
        return std::unexpected(CoreError::validation(fmt::format("This mod loader has no option `{}`.", id)));
      }
      const manifest::OptionValue kept = manifest::option_value_or_default(*option, {{id, value}});
      if (comparable(kept) != comparable(value)) {
        return std::unexpected(
            CoreError::validation(fmt::format("That is not a valid value for the option \"{}\".", option->label)));
      }
    }
    for (const auto& [id, value] : *change.options) next->options[id] = value;
    // Every option of the definition is resolved again, so the binding holds exactly one value
    // per option, also when the stored one lacked some or kept a value the definition no longer takes.
    // That is the launch set-up command's rule; the change's own rule only puts the given values in
    // place, leaving the others as stored, and the command's is followed.
    next->options = manifest::option_values_for(next->definition.options, next->options);
  }

  const bool changed_definition =
      next && (!install.launch || !loader_definition_eq(next->definition, install.launch->definition));
  if (changed_definition && !change.confirmed) {
    return std::unexpected(CoreError::permission_denied(
        fmt::format("{} {} was not confirmed. A mod loader starts a program on this computer with arguments its author "
                    "chose, so Quorvel shows you the definition and asks first.",
                    next->definition.name, next->definition.version.to_string())));
  }

  const bool unchanged = (!next && !install.launch) ||
                         (next && install.launch && loader_definition_eq(next->definition, install.launch->definition) &&
                          same_program_location(next->program, install.launch->program) &&
                          next->options == install.launch->options);
  if (unchanged) return launch_setup_for_install(ports, install);

  StoredInstall updated = install;
  updated.launch = next;
  const auto old_root = launcher_root_of_install(*ports.gsd, install);
  const auto new_root = launcher_root_of_install(*ports.gsd, updated);
  // Compared with letter case kept: on Linux a root that differs only in case is another folder,
  // so the mods deployed into the old one are guarded all the same.
  const bool moved = old_root.has_value() != new_root.has_value() ||
                     (old_root && !paths_equal_normalized(old_root->string(), new_root->string()));
  if (moved) {
    auto deployed = ports.deploy->deployed_files(deploy_record_of(install));
    if (!deployed) return std::unexpected(deployed.error());
    if (has_launcher_files(*deployed)) {
      return std::unexpected(CoreError::conflict(fmt::format(
          "Mods are deployed into the module folder of {} ({}). Remove them from the game first (Play clean or Restore "
          "vanilla), then change the mod loader.",
          install.launch ? install.launch->definition.name : std::string("the mod loader"),
          old_root ? old_root->string() : std::string())));
    }
  }

  if (auto saved = ports.repo->save_install(updated); !saved) return std::unexpected(saved.error());
  return launch_setup_for_install(ports, updated);
}

}  // namespace qv::core
