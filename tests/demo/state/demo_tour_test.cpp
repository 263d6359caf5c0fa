// A tour of the whole demo: every operation of the backend interface, called once on a fresh demo
// signed in as the demo creator, answers with its own result or its own refusal, never with an
// internal error.
#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <type_traits>
#include <vector>

#include "demo_operations_fixture.hpp"
#include "demo_temp_folder.hpp"
#include "qv/backend/backend_records.hpp"
#include "qv/backend/library_records/auto_update_report.hpp"
#include "qv/backend/settings/platform_notifications.hpp"
#include "qv/core/load_order/profiles.hpp"
#include "qv/core/session/profile_setup.hpp"

namespace qv::demo::testing {
namespace {

// The demo's data folder, made before the demo that uses it.
struct DemoTourFolder {
  DemoTempFolder data;
};

struct DemoTour : DemoTourFolder, DemoOperationsTest {
  DemoTour() : DemoOperationsTest(DemoAuthMode::signed_in, data.path() / "demo") {}

  // Runs one operation to its end.
  template <class T>
  void visit(const char* name, asio::awaitable<T> op) {
    ++visited;
    if constexpr (std::is_void_v<T>) {
      run(std::move(op));
    } else {
      auto answer = run(std::move(op));
      if constexpr (requires { answer.has_value(); answer.error().message; }) {
        // A refusal is the operation's own answer to these arguments (not found, invalid,
        // busy ...), never an internal error such as a missing body.
        if (!answer.has_value()) {
          EXPECT_NE(answer.error().code, backend::ErrorCode::Internal) << name << ": " << answer.error().message;
        }
      }
    }
  }

  int visited = 0;
};

#define QV_TOUR(call) visit(#call, demo.call)

TEST_F(DemoTour, EveryOperationHasADemoBody) {
  const auto creator = data / "creator";
  write_demo_file(creator / "scripts" / "a.lua", "print(1)");
  const std::string folder = creator.string();
  const std::string mod = library_refs(1).front();

  QV_TOUR(start_background());
  QV_TOUR(auth_state());
  QV_TOUR(catalog_get("/mods"));
  QV_TOUR(games_detect());
  QV_TOUR(games_list());
  QV_TOUR(games_add((data / "game").string()));
  QV_TOUR(games_set_active("unknown"));
  QV_TOUR(games_remove("unknown"));
  QV_TOUR(games_set_deploy_method("unknown", backend::DeployMethodPreference::Auto));
  QV_TOUR(games_staging_check("unknown", (data / "staging").string()));
  QV_TOUR(games_staging_move("unknown", (data / "staging").string()));
  QV_TOUR(larp_game_directory_sync("unknown", "0"));
  QV_TOUR(larp_folder_open("unknown", "mods"));
  QV_TOUR(launch_methods_list("unknown"));
  QV_TOUR(launch_setup_get("unknown"));
  QV_TOUR(larp_config_get("unknown"));
  QV_TOUR(larp_config_save("unknown", {}));
  QV_TOUR(launch_setup_set("unknown", {}));
  QV_TOUR(mods_list({}));
  QV_TOUR(mod_get(mod));
  QV_TOUR(mods_set_enabled({mod}, true, std::nullopt));
  QV_TOUR(mods_uninstall({"unknown/unknown"}));
  QV_TOUR(mod_pin(mod, std::nullopt));
  QV_TOUR(mod_set_options(mod, {}));
  QV_TOUR(mod_open_folder(mod));
  QV_TOUR(mod_compat_report(mod, true));
  QV_TOUR(library_status({mod}));
  QV_TOUR(social_rate(mod, std::uint8_t{5}));
  QV_TOUR(social_follow(backend::FollowTargetKind::project, mod, true));
  QV_TOUR(social_comment(mod, "Nice", std::nullopt));
  QV_TOUR(social_comment_pin("unknown", true));
  QV_TOUR(social_comment_edit("unknown", "Edited"));
  QV_TOUR(social_comment_delete("unknown"));
  QV_TOUR(social_report(backend::ReportSubjectKind::project, mod, "spam", std::nullopt));
  QV_TOUR(collections_mine());
  QV_TOUR(collection_get("unknown"));
  QV_TOUR(collections_create("Tour", std::nullopt, backend::CollectionVisibility::private_, {}));
  QV_TOUR(collections_update("unknown", "Tour", std::nullopt, backend::CollectionVisibility::private_, std::nullopt));
  QV_TOUR(collections_add_items("unknown", {}));
  QV_TOUR(collections_delete("unknown"));
  QV_TOUR(collections_publish("unknown", "Tour", std::nullopt, backend::CollectionVisibility::private_, std::nullopt));
  QV_TOUR(collection_install_plan("unknown"));
  QV_TOUR(collection_install("unknown", "unknown", false));
  QV_TOUR(profile_missing_plan("unknown", {}));
  QV_TOUR(profile_missing_install("unknown", {}, "unknown", false));
  QV_TOUR(install_plan(mod, std::nullopt));
  QV_TOUR(install_execute("unknown", false));
  QV_TOUR(install_file((data / "missing.qorv").string()));
  QV_TOUR(wizard_commit("unknown", {}, "Tour"));
  QV_TOUR(load_order_get(std::nullopt));
  QV_TOUR(load_order_move(mod, 0));
  QV_TOUR(load_order_auto_sort());
  QV_TOUR(load_order_set_locked(mod, true));
  QV_TOUR(conflicts_get(std::nullopt));
  QV_TOUR(deploy_preview());
  QV_TOUR(profiles_list());
  QV_TOUR(profiles_create("Tour", std::nullopt));
  QV_TOUR(profiles_rename("unknown", "Tour 2"));
  QV_TOUR(profiles_delete("unknown"));
  QV_TOUR(profiles_switch("unknown"));
  QV_TOUR(profiles_export("unknown"));
  QV_TOUR(profiles_import("qv1.bad"));
  QV_TOUR(updates_check());
  QV_TOUR(updates_apply({}, false));
  QV_TOUR(mod_rollback(mod));
  QV_TOUR(downloads_list());
  QV_TOUR(download_pause("unknown"));
  QV_TOUR(download_resume("unknown"));
  QV_TOUR(download_cancel("unknown"));
  QV_TOUR(settings_get());
  QV_TOUR(settings_set({}));
  QV_TOUR(studio_projects_list());
  QV_TOUR(studio_folder_scan(folder));
  QV_TOUR(studio_validate(folder, {}, json::JsonValue(json::Object{})));
  QV_TOUR(studio_build_package(folder, {}, json::JsonValue(json::Object{})));
  QV_TOUR(studio_test_install((data / "missing.qorv").string()));
  QV_TOUR(studio_publish("unknown", (data / "missing.qorv").string(), "", backend::ReleaseChannel::release,
                         std::nullopt, std::nullopt));
  QV_TOUR(studio_upload_pause("unknown"));
  QV_TOUR(studio_upload_resume("unknown"));
  QV_TOUR(studio_upload_cancel("unknown"));
  QV_TOUR(studio_version_status("unknown"));
  QV_TOUR(studio_project_get("unknown"));
  QV_TOUR(studio_project_create({}));
  QV_TOUR(studio_project_update("unknown", {}));
  QV_TOUR(studio_media_add("unknown", (data / "missing.png").string()));
  QV_TOUR(studio_media_remove("unknown", "unknown"));
  QV_TOUR(studio_media_arrange("unknown", {}, std::nullopt));
  QV_TOUR(studio_version_yank("unknown", "broken"));
  QV_TOUR(studio_analytics("unknown", 30));
  QV_TOUR(studio_project_delete("unknown"));
  QV_TOUR(studio_project_transfer("unknown", "someone"));
  QV_TOUR(studio_version_update("unknown", std::nullopt, std::nullopt));
  QV_TOUR(studio_version_file_remove("unknown", "unknown"));
  QV_TOUR(studio_members_list("unknown"));
  QV_TOUR(studio_member_invite("unknown", "someone", backend::MemberRole::uploader));
  QV_TOUR(studio_member_update("unknown", "unknown", backend::MemberRole::uploader));
  QV_TOUR(studio_member_remove("unknown", "unknown"));
  QV_TOUR(notifications_list(std::nullopt, false));
  QV_TOUR(notifications_mark_read(backend::NotificationIds{std::vector<std::string>{}}));
  QV_TOUR(caches_clear());
  QV_TOUR(deploy_verify());
  QV_TOUR(mods_enable_check({mod}));
  QV_TOUR(mod_set_update_policy(mod, backend::UpdatePolicy::Notify));
  QV_TOUR(loaders_list());
  QV_TOUR(loader_install("unknown"));
  QV_TOUR(revocations_list());
  QV_TOUR(revocations_dismiss({}));
  QV_TOUR(updates_auto_report());
  QV_TOUR(app_update_status());
  QV_TOUR(has_running_work());
  QV_TOUR(diagnostics_export());
  QV_TOUR(diagnostics_share());
  QV_TOUR(library_health());
  QV_TOUR(web_handoff(backend::HandoffKind::mod));
  // The operations that change the session or start long work come last.
  QV_TOUR(deploy_run());
  QV_TOUR(restore_vanilla());
  QV_TOUR(play(backend::PlayMode::modded));
  QV_TOUR(data_dir_move((data / "moved").string()));
  QV_TOUR(library_reset());
  QV_TOUR(account_become_creator());
  QV_TOUR(auth_complete_profile({}));
  QV_TOUR(auth_complete_link("code", "state"));
  QV_TOUR(auth_cancel_sign_in());
  QV_TOUR(auth_sign_out());
  QV_TOUR(auth_sign_in());
  // Every asynchronous operation of the interface (all but is_demo and feature_flags).
  EXPECT_EQ(visited, 125);
  EXPECT_TRUE(demo.is_demo());
}

#undef QV_TOUR

}  // namespace
}  // namespace qv::demo::testing
