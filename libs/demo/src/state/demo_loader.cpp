#include "qv/demo/demo_loader.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "qv/core/games/launch_methods.hpp"
#include "qv/core_types/library/launch_method_view.hpp"
#include "qv/manifest/validation/validate_outcome.hpp"
#include "qv/platform/json/value.hpp"
#include "qv/manifest/versions/game_build.hpp"

namespace qv::demo {

namespace {

constexpr std::string_view DEMO_LOADER_MANIFEST = R"json({
  "schemaVersion": 1,
  "id": "quorvel-demo/demo-loader",
  "name": "Demo Loader",
  "version": "1.0.0",
  "summary": "A made-up mod loader for the demo. It starts nothing.",
  "authors": [
    {
      "name": "Quorvel"
    }
  ],
  "license": "MIT",
  "kind": "launcher",
  "categories": [
    "tools"
  ],
  "game": {
    "id": "gta6",
    "builds": "*"
  },
  "provides": [
    "launcher:demo-loader"
  ],
  "options": [
    {
      "type": "toggle",
      "id": "safe-mode",
      "label": "Safe mode",
      "description": "Start with only the loader's own modules.",
      "default": false
    }
  ],
  "launch": {
    "program": {
      "fileNames": [
        "DemoLoader.exe"
      ],
      "label": "Demo Loader program",
      "description": "Choose DemoLoader.exe. The demo accepts any path that ends in that file name."
    },
    "args": [
      "run",
      "{gameExe}"
    ],
    "optionArgs": [
      {
        "option": "safe-mode",
        "equals": true,
        "args": [
          "--safe-mode"
        ]
      }
    ],
    "workingDir": "{launcherDir}",
    "roots": {
      "launcher": "{localAppData}/DemoLoader/modules"
    },
    "processNames": [
      "DemoLoader.exe"
    ],
    "checks": [
      {
        "label": "Game folder",
        "exists": "{gameRoot}",
        "message": "The game folder of this install is missing."
      }
    ]
  }
}
)json";

}  // namespace

std::vector<backend::LaunchMethod> load_demo_loader_manifest(const std::optional<std::string>& build) {
  std::optional<manifest::BuildVersion> version;
  if (build) {
    if (auto parsed = manifest::parse_build_version(*build)) version = std::move(*parsed);
  }
  auto outcome = manifest::parse_manifest_json(DEMO_LOADER_MANIFEST);
  if (!outcome.valid || !outcome.manifest) return {};
  const manifest::Manifest& loader = *outcome.manifest;
  core_types::StoredVersion stored;
  stored.mod_ref = loader.id;
  stored.version = loader.version;
  stored.manifest = loader;
  auto package = core::launcher_package_from_manifest(stored);
  if (!package) return {};
  // The demo looks at no disk: every check of the manifest counts as passed.
  const std::vector<std::uint8_t> passed(package->launch.checks.size(), 0);
  const auto compatibility = core::check_game_build_requirement(*package, version, passed);
  core_types::LaunchMethod view = core_types::describe_launch_method(*package, {});
  // The view holds the bare names of what the package provides; the demo's method names them in
  // full ("launcher:demo-loader"), as its record is given, besides the authors and checks.
  view.provides.clear();
  for (const auto& provided : loader.provides) {
    if (provided.kind == manifest::DependencyKind::Launcher) view.provides.push_back(provided.to_string());
  }
  view.authors.clear();
  for (const auto& author : loader.authors) view.authors.push_back(author.name);
  view.compatibility = compatibility;
  view.in_library = true;
  // The page's record is what the view reads back as; a view it cannot hold offers no method.
  auto method = backend::LaunchMethod::deserialize(backend::to_value(view));
  if (!method) return {};
  return {std::move(*method)};
}

backend::LaunchMethod DemoState::fill_launch_method(backend::LaunchMethod method, const DemoLaunchSetup* saved) {
  const bool matches = saved != nullptr && saved->method == method.id;
  method.supports_build = true;
  method.selected = matches;
  method.needs_confirmation = !matches;
  if (!matches) return method;
  for (auto& option : method.options) {
    if (auto value = saved->options.find(option.id); value != saved->options.end()) option.value = value->second;
  }
  method.detected_program = saved->program;
  return method;
}

namespace {

// The launch object's "roots"."launcher" text, with the demo's local application data folder put
// in and backslashes for separators; none when the launch object names no such text.
std::optional<std::string> demo_launcher_root(const json::JsonValue& launch) {
  const json::JsonValue* roots = launch.find("roots");
  const json::JsonValue* root = roots != nullptr ? roots->find("launcher") : nullptr;
  const std::string* text = root != nullptr ? root->as_string() : nullptr;
  if (text == nullptr) return std::nullopt;
  std::string out = *text;
  constexpr std::string_view kPlaceholder = "{localAppData}";
  for (auto at = out.find(kPlaceholder); at != std::string::npos; at = out.find(kPlaceholder, at)) {
    out.replace(at, kPlaceholder.size(), kDemoLocalAppData);
    at += kDemoLocalAppData.size();
  }
  std::ranges::replace(out, '/', '\\');
  return out;
}

}  // namespace

std::expected<backend::LaunchSetup, AppError> DemoState::launch_setup(std::string_view install_id) const {
  auto install = std::ranges::find(installs, install_id, &DemoInstall::id);
  if (install == installs.end()) {
    return std::unexpected(demo_install_not_found());
  }
  backend::LaunchSetup setup;
  setup.install_id = std::string(install_id);
  if (auto saved = launch_setups.find(setup.install_id); saved != launch_setups.end()) {
    for (auto& method : load_demo_loader_manifest(install->build.version)) {
      if (method.id != saved->second.method) continue;
      setup.method = fill_launch_method(std::move(method), &saved->second);
      break;
    }
    setup.program = saved->second.program;
  }
  setup.ready = true;
  setup.direct_launch = true;
  if (setup.method && !setup.program) {
    std::string files;
    for (const auto& name : setup.method->file_names) files += (files.empty() ? "" : " or ") + name;
    setup.issues.push_back({backend::LaunchIssueCode::ProgramMissing,
                            fmt::format("Quorvel doesn't know where {} is installed. Locate {} in Settings \u203a Game installs.",
                                        setup.method->name, files)});
    setup.ready = false;
  } else if (setup.method) {
    setup.launcher_root = demo_launcher_root(setup.method->launch);
  }
  return setup;
}

std::string_view last_path_component(std::string_view path) {
  const auto at = path.find_last_of("\\/");
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

std::optional<std::string> demo_launch_method_name(std::string_view method_id) {
  for (auto& method : load_demo_loader_manifest(std::nullopt)) {
    if (method.id == method_id) return std::move(method.name);
  }
  return std::nullopt;
}

}  // namespace qv::demo
