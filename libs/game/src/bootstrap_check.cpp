#include <fmt/format.h>

#include "detail/files.hpp"
#include "qv/core_types/common/paths.hpp"
#include "qv/game/identify.hpp"
#include "qv/game/launch_checks.hpp"
#include "qv/manifest/install_rules/package_path.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::game {

namespace fs = std::filesystem;

namespace {

using detail::begins_with;
using detail::strip_folder;

}  // namespace

GameError bootstrap_error(const fs::path& bootstrap, std::string_view reason) {
    return GameError::launch(fmt::format("Launch bootstrap {} {}. Reinstall its support dependency, then press Play again.",
                                         platform::utf8_lossy(bootstrap.native()), reason));
}

std::expected<std::optional<fs::path>, GameError> resolve_launch_bootstrap(const fs::path& install_folder,
                                                                           const std::optional<LaunchBinding>& binding,
                                                                           LaunchMode mode) {
    if (!binding || mode == LaunchMode::Clean || !binding->method.has_bootstrap || !binding->rules) {
        return std::optional<fs::path>();
    }
    auto relative = binding->rules->check_bootstrap_executable();
    if (!relative) return std::unexpected(GameError::launch(fmt::format("invalid launch bootstrap: {}", relative.error())));
    return std::optional<fs::path>(install_folder / core_types::rebuild_windows_path(*relative));
}

std::expected<void, GameError> check_launch_bootstrap(const InstallRecord& install, LaunchMode mode,
                                                      const DeploymentSnapshot* snapshot) {
    auto resolved = resolve_launch_bootstrap(install.root, install.binding, mode);
    if (!resolved) return std::unexpected(resolved.error());
    if (!*resolved) return {};
    const fs::path& bootstrap = **resolved;
    auto fail = [&](std::string_view reason) { return std::unexpected(bootstrap_error(bootstrap, reason)); };

    if (snapshot == nullptr || snapshot->install_id != install.id) return fail("requires this install's deployment journal");
    auto remainder = strip_folder(bootstrap, install.root);
    if (!remainder) return fail("escapes the game folder");
    std::string relative = platform::utf8_lossy(remainder->generic_string());
    for (auto& c : relative) {
        if (c == '\\') c = '/';
    }
    auto checked = manifest::validated_relative_path(relative);
    if (!checked) return fail("has an invalid path");
    const auto entry = snapshot->files.find(core_types::FoldedText(core_types::TargetRoot::Game, std::move(*checked)));
    if (entry == snapshot->files.end() || !entry->second.package_version) return fail("is not owned by a deployed package");
    if (!entry->second.sha256) return fail("has no verified package hash");

    std::error_code ec;
    const fs::path game = fs::canonical(install.root, ec);
    if (ec) return fail("has no game folder");
    const fs::path support = fs::canonical(install.root / "quorvel" / "loader-support", ec);
    if (ec) return fail("is missing");
    const fs::path real_bootstrap = fs::canonical(bootstrap, ec);
    if (ec) return fail("is missing");
    if (!begins_with(support, game) || !begins_with(real_bootstrap, support) || !detail::is_real_file(bootstrap) ||
        !detail::is_real_file(real_bootstrap)) {
        return fail("is not a file inside the installed support folder");
    }
    if (install.binding && install.binding->program) {
        const fs::path program = fs::canonical(*install.binding->program, ec);
        if (!ec && program == real_bootstrap) return fail("must be separate from the selected upstream program");
    }
    auto hashed = sha256_file(real_bootstrap);
    if (!hashed) return fail("could not be read");
    if (hashed->second != entry->second.size || hashed->first != *entry->second.sha256) {
        return fail("has changed since deployment");
    }
    return {};
}

}  // namespace qv::game
