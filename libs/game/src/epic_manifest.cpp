#include "qv/game/detect.hpp"
#include "qv/platform/json/record.hpp"

template <>
struct qv::json::Record<qv::game::EpicManifest> {
    using M = qv::game::EpicManifest;
    static constexpr std::string_view name = "EpicManifest";
    static constexpr auto fields = std::tuple{
        json::field("InstallLocation", &M::install_location, json::or_default),
        json::field("CatalogItemId", &M::catalog_item_id, json::or_default),
        json::field("AppName", &M::app_name, json::or_default),
        json::field("MainGameAppName", &M::main_game_app_name, json::or_default),
        json::field("LaunchExecutable", &M::launch_executable, json::or_default),
        json::field("DisplayName", &M::display_name, json::or_default),
        json::field("bIsIncompleteInstall", &M::incomplete_install, json::or_default),
    };
};

namespace qv::game {

std::expected<EpicManifest, std::string> parse_epic_manifest(std::string_view text) {
    auto manifest = json::from_text<EpicManifest>(text);
    if (!manifest) return std::unexpected(manifest.error().to_string());
    return std::move(*manifest);
}

}  // namespace qv::game
