#include "qv/commands/program/app_update_gate.hpp"

#include <fmt/format.h>

#include <mutex>

#include "qv/commands/app_state.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/system/atomic_file.hpp"
#include "qv/platform/system/private_files.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::commands::detail {

// "app-update.json" as stored: one member, a version text or null. Other members are skipped; a
// member given twice, a value of another type or anything but an object is an error.
struct StoredGate {
  std::optional<std::string> min_supported;
};

}  // namespace qv::commands::detail

template <>
struct qv::json::Record<qv::commands::detail::StoredGate> {
  static constexpr std::string_view name = "UpdateGateState";
  static constexpr auto fields = std::tuple{json::field("minSupported", &qv::commands::detail::StoredGate::min_supported)};
  static constexpr bool array_form = false;
};

namespace qv::commands {

namespace {

constexpr std::string_view kAppUpdateGateLog = "qv_app::updater";

struct GateCache {
  std::mutex lock;
  bool loaded = false;
  std::filesystem::path file;
  std::optional<platform::Version> version;
  std::optional<platform::Version> min_supported;
};

GateCache& cache() {
  static GateCache instance;
  return instance;
}

// The caller holds the cache lock.
GateCache& entry_for(const GateContext& gate) {
  auto& c = cache();
  auto file = gate.data_dir / kUpdateGateFile;
  auto version = parse_app_version(gate.app_version);
  if (!c.loaded || c.file != file || c.version != version) {
    auto read = read_update_gate(file, gate.app_version);
    c.loaded = true;
    c.file = std::move(file);
    c.version = std::move(read.version);
    c.min_supported = std::move(read.min_supported);
  }
  return c;
}

// A version of this program that does not read counts as 0.0.0: below every minimum.
bool unsupported_locked(const GateCache& c) {
  return c.min_supported && c.version.value_or(platform::Version{}) < *c.min_supported;
}

}  // namespace

std::optional<platform::Version> parse_app_version(std::string_view text) {
  std::string_view t = platform::trim(text);
  while (t.starts_with('v')) t.remove_prefix(1);
  auto v = platform::Version::parse(t);
  if (!v) return std::nullopt;
  return *v;
}

GateRead read_update_gate(const std::filesystem::path& file, std::string_view version) {
  GateRead out{parse_app_version(version), std::nullopt};
  auto text = platform::read_file(file);
  if (!text || !platform::is_valid_utf8(*text)) return out;
  auto stored = json::from_text<detail::StoredGate>(*text);
  if (!stored || !stored->min_supported) return out;
  if (auto v = platform::Version::parse(platform::trim(*stored->min_supported))) out.min_supported = *v;
  return out;
}

core::GateUpdate gate_change_from_check(const std::optional<std::string>& release_version,
                                        const json::JsonValue& release, std::size_t position, bool comparator_called) {
  int mode = position > 0 ? 2 : (comparator_called ? 1 : 0);
  if (!release_version) return mode == 0 ? core::GateUpdate(core::gate_update::Clear{}) : core::gate_update::Keep{};
  return core::choose_gate_update(release, std::string_view(*release_version), mode);
}

GateContext gate_context(const AppState& state) {
  return {state.config().data_dir, state.config().app_version, state.config().demo};
}

bool is_app_version_unsupported(const GateContext& gate) {
  if (gate.demo) return false;
  std::lock_guard lock(cache().lock);
  return unsupported_locked(entry_for(gate));
}

std::expected<void, backend::AppError> require_supported_app_version(const GateContext& gate) {
  if (gate.demo) return {};
  std::optional<platform::Version> minimum;
  {
    std::lock_guard lock(cache().lock);
    auto& c = entry_for(gate);
    if (!unsupported_locked(c)) return {};
    minimum = c.min_supported;
  }
  return std::unexpected(backend::AppError{
      core_types::ErrorCode::Conflict,
      fmt::format("Quorvel VI {} is no longer supported (the minimum is {}). Update the app to install, update or "
                  "deploy mods. Restore vanilla still works.",
                  gate.app_version, minimum->to_string()),
      std::nullopt});
}

std::expected<void, backend::AppError> require_supported_app_version(const AppState& state) {
  return require_supported_app_version(gate_context(state));
}

bool store_update_gate(const GateContext& gate, const core::GateUpdate& change) {
  std::lock_guard lock(cache().lock);
  auto& c = entry_for(gate);
  core::UpdateGateState state{c.min_supported};
  if (!state.raise_min_supported(change)) return false;
  c.min_supported = state.min_supported;
  json::JsonValue min = c.min_supported ? json::JsonValue(c.min_supported->to_string()) : json::JsonValue();
  std::string text = json::to_pretty(json::JsonValue(json::Object{{"minSupported", std::move(min)}}));
  while (!text.empty() && text.back() == '\n') text.pop_back();
  (void)platform::create_private_folders(c.file.parent_path());  // a failure shows in the write
  auto written = platform::write_file_atomic(c.file, text, "json.tmp");
  if (!written) {
    platform::log_warn(kAppUpdateGateLog, fmt::format("could not persist the minimum supported app version: {}",
                                            written.error().code.message()));
  }
  return true;
}

std::optional<platform::Version> update_gate_minimum(const GateContext& gate) {
  if (gate.demo) return std::nullopt;
  std::lock_guard lock(cache().lock);
  return entry_for(gate).min_supported;
}

AppUpdateStatus read_app_update_status(const GateContext& gate, const std::optional<std::string>& gsd_requires_app) {
  AppUpdateStatus status{gate.app_version, false, std::nullopt, gsd_requires_app};
  if (gate.demo) return status;
  std::lock_guard lock(cache().lock);
  const GateCache& c = entry_for(gate);
  status.read_only = unsupported_locked(c);
  if (c.min_supported) status.min_supported_version = c.min_supported->to_string();
  return status;
}

void reset_update_gate_cache() {
  std::lock_guard lock(cache().lock);
  cache().loaded = false;
}

}  // namespace qv::commands
