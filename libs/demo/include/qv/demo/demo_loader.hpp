#pragma once
// The demo's one made-up launch method, the "Demo Loader", read from its built-in package
// manifest through the same reader, checks and view as a real loader package, and the launch
// setup of a demo install built from the choice saved for it. The demo never starts a program.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/backend/games/launch_method_json.hpp"
#include "qv/demo/demo_state.hpp"

namespace qv::demo {

inline constexpr std::string_view kDemoLoaderId = "quorvel-demo/demo-loader";
inline constexpr std::string_view kDemoLocalAppData = R"(C:\Users\Demo\AppData\Local)";

// The demo's launch methods for an install of the given build (a text that does not read as a
// build counts as none), as the page's records: the Demo Loader alone, or nothing when its
// manifest does not read or its view does not read back as the page's record.
std::vector<backend::LaunchMethod> load_demo_loader_manifest(const std::optional<std::string>& build);

// The text after the last "\" or "/"; the whole text without one; empty after a trailing one.
std::string_view last_path_component(std::string_view path);

// The name of the demo launch method with this id, or none.
std::optional<std::string> demo_launch_method_name(std::string_view method_id);

}  // namespace qv::demo
