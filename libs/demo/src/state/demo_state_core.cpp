#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "qv/backend/shared/app_error.hpp"
#include "qv/demo/demo_mod.hpp"
#include "qv/demo/demo_state.hpp"
#include "qv/demo/demo_texts.hpp"
#include "qv/platform/panic.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::demo {

AppError demo_error(backend::ErrorCode code, std::string message) {
  return AppError{code, std::move(message), std::nullopt};
}

AppError demo_install_not_found() {
  return demo_error(backend::ErrorCode::NotFound, "Game install not found.");
}

AppError demo_no_active_install() {
  return demo_error(backend::ErrorCode::GameNotFound, "No GTA VI install is set up yet. Add your game folder in Settings.");
}

AppError demo_game_running() {
  return demo_error(backend::ErrorCode::GameRunning, "GTA VI is running. Close the game first, then try again.");
}

AppError demo_profile_not_found() { return demo_error(backend::ErrorCode::NotFound, "Profile not found."); }

AppError demo_not_installed(std::string_view ref) {
  return demo_error(backend::ErrorCode::NotFound, fmt::format("{} isn't installed.", ref));
}

const DemoMod* DemoState::find_library_mod(std::string_view ref) const {
  for (const auto& mod : library) {
    if (mod.mod.ref == ref) return &mod;
  }
  return nullptr;
}

std::string demo_loader_name(std::string_view id) {
  return id == kDemoScriptHookId ? std::string("Script Hook VI") : fmt::format("{} loader", title_from_slug(id));
}

const DemoMod* DemoState::find_loader_mod(std::string_view id) const {
  const auto found = std::ranges::find_if(library, [&](const DemoMod& mod) {
    if (mod.mod.kind != backend::ModKind::Loader) return false;
    const std::string_view ref = mod.mod.ref;
    const auto slash = ref.rfind('/');
    return (slash == std::string_view::npos ? ref : ref.substr(slash + 1)) == id;
  });
  return found == library.end() ? nullptr : &*found;
}

DemoMod* DemoState::find_library_mod(std::string_view ref) {
  return const_cast<DemoMod*>(std::as_const(*this).find_library_mod(ref));
}

const DemoProfile* DemoState::find_profile(std::string_view id) const {
  for (const auto& profile : profiles) {
    if (profile.id == id) return &profile;
  }
  return nullptr;
}

const DemoProfile& DemoState::active_profile() const {
  const DemoProfile* profile = find_profile(active_profile_id);
  // The demo refuses to delete or leave the active profile, so it always exists.
  if (profile == nullptr) {
    platform::panic("active profile: " + backend::app_error_debug_text(demo_profile_not_found()));
  }
  return *profile;
}

DemoProfile& DemoState::active_profile() { return const_cast<DemoProfile&>(std::as_const(*this).active_profile()); }

std::expected<ActiveInstall, AppError> DemoState::require_active_install() const {
  for (const auto& install : installs) {
    if (install.active) return ActiveInstall{install.id, install.build, install.store, game_running};
  }
  return std::unexpected(demo_no_active_install());
}

bool DemoState::has_present_user() const {
  return std::holds_alternative<backend::AuthSignedIn>(auth.state) || std::holds_alternative<backend::AuthOfflineGrace>(auth.state);
}

std::vector<DeployedEntry> collect_demo_state_entries(const std::vector<DemoMod>& library, const DemoProfile& profile) {
  std::unordered_map<std::string_view, const DemoMod*> by_ref;
  by_ref.reserve(library.size());
  for (const auto& mod : library) by_ref.try_emplace(mod.mod.ref, &mod);
  std::vector<DeployedEntry> out;
  for (const auto& entry : profile.entries) {
    if (!entry.enabled) continue;
    auto found = by_ref.find(entry.ref);
    if (found == by_ref.end()) continue;
    out.push_back({entry.ref, found->second->mod.version, entry.options});
  }
  return out;
}

std::vector<DemoKnownRef> collect_demo_known_refs(const DemoState& state, std::span<const std::string> refs) {
  std::vector<DemoKnownRef> out;
  out.reserve(refs.size());
  for (const auto& ref : refs) {
    const DemoMod* mod = state.find_library_mod(ref);
    if (mod == nullptr) continue;
    out.emplace_back(ref, demo_option_values(*mod));
  }
  return out;
}

DeployedSnapshot DemoState::snapshot_active_profile() const {
  DeployedSnapshot snapshot;
  snapshot.entries = collect_demo_state_entries(library, active_profile());
  for (const auto& install : installs) {
    if (install.active) {
      snapshot.deploy_method = install.deploy_method;
      break;
    }
  }
  return snapshot;
}

std::uint64_t DemoState::deployed_file_count() const {
  std::uint64_t files = 0;
  for (const auto& entry : deployed.entries) {
    const DemoMod* mod = find_library_mod(entry.ref);
    files += mod == nullptr ? 1 : mod->filesCount;
  }
  return files;
}

std::string normalize_path_for_compare(std::string_view path) {
  std::string text(path);
  std::ranges::replace(text, '/', '\\');
  while (!text.empty() && text.back() == '\\') text.pop_back();
  return platform::to_lower(text);
}

bool path_is_within(std::string_view a, std::string_view b) {
  const std::string na = normalize_path_for_compare(a);
  const std::string nb = normalize_path_for_compare(b);
  if (na == nb) return true;
  auto inside = [](const std::string& outer, const std::string& inner) {
    return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '\\';
  };
  return inside(nb, na) || inside(na, nb);
}

}  // namespace qv::demo
