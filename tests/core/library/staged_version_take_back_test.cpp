// Taking back the versions a restored library forgot: packages installed through the install
// service (the real archive port unpacks them into the staging root), their rows then removed as
// an older snapshot lacks them, and the deploy records as the deploy port tells them.
#include "install_fixture.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "qv/archive/extract.hpp"
#include "qv/core/library/staged_version_take_back.hpp"
#include "qv/core/library/taken_back_catalogue.hpp"
#include "qv/platform/log.hpp"

namespace qv::core::test {
namespace {

class TakeBack : public InstallTest {
 protected:
  StoredVersion install_file(std::string_view reference, std::string_view version) {
    auto pkg = write_pkg(reference, version, {{"data/a.txt", std::string(reference)}, {"data/more/b.txt", "b"}});
    auto service = install_service();
    auto outcome = install_package_file(service, "i1", pkg.path, {}, not_cancelled);
    EXPECT_TRUE(outcome && std::holds_alternative<StoredVersion>(*outcome));
    return outcome && std::holds_alternative<StoredVersion>(*outcome) ? std::get<StoredVersion>(*outcome) : StoredVersion{};
  }
  // The library as a snapshot from before the install has it: no row of the mod, its folder kept.
  void forget(std::string_view reference) {
    ASSERT_TRUE(repo->delete_mod("i1", ref(reference)));
    auto p = stored_profile("p1");
    std::erase_if(p.entries, [&](const ProfileEntry& e) { return e.mod_ref == ref(reference); });
    ASSERT_TRUE(repo->save_profile(p));
  }
  // The deploy records place the version's file "data/a.txt".
  void deployed(const StoredVersion& v) {
    DeployedEntry entry;
    entry.origin = DeployedPackageOrigin{v.mod_ref, v.id, SharedPath(v.staging_path / "data"), "a.txt"};
    deploy->deployed.files.emplace(DeployTarget{TargetRoot::Mods, "a-" + v.id + ".txt", "a-" + v.id + ".txt"}, entry);
  }
  std::vector<std::string> taken_text(const std::vector<TakenBackVersion>& taken) {
    std::vector<std::string> out;
    for (const auto& t : taken) {
      out.push_back(fmt::format("{} {} {} {}{}", t.install_id, t.mod_ref.to_string(), t.name, t.version.to_string(),
                                t.deployed ? " deployed" : ""));
    }
    return out;
  }
  std::vector<std::string> entries() {
    std::vector<std::string> out;
    for (const auto& e : stored_profile("p1").entries) {
      out.push_back(fmt::format("{}={}{}", e.mod_ref.to_string(), e.version_id, e.enabled ? "+" : "-"));
    }
    return out;
  }
};

TEST_F(TakeBack, ForgottenVersionsComeBackAsTheDeployRecordsPlaceThem) {
  store_setting("library.keepPreviousVersions", "5");
  const StoredVersion rain = install_file("ada/rain", "1.0.0");
  const StoredVersion roads = install_file("bo/roads", "2.0.0");
  const StoredVersion kept_old = install_file("cy/sky", "1.0.0");
  const StoredVersion sky_new = install_file("cy/sky", "1.1.0");
  const StoredVersion sky_newest = install_file("cy/sky", "1.2.0");
  ASSERT_FALSE(HasFatalFailure());
  const auto rain_files = repo->list_version_files("i1", rain.id).value();
  // The older snapshot knew the sky at 1.0.0 alone, its entry on that version, and neither rain
  // nor roads.
  set_entries({ProfileEntry{ref("cy/sky"), kept_old.id, {}, false, false}});
  ASSERT_TRUE(repo->delete_version("i1", sky_newest.id));
  ASSERT_TRUE(repo->delete_version("i1", sky_new.id));
  forget("ada/rain");
  forget("bo/roads");
  // In the game: rain and the sky's 1.1.0. Roads was installed after the last deploy.
  deployed(rain);
  deployed(sky_new);
  const std::vector<std::string> roads_files = folder_files(roads.staging_path);

  platform::LogCapture log;
  auto taken = take_back_staged_versions(install_ports());
  ASSERT_TRUE(taken) << taken.error().message();
  EXPECT_EQ(taken_text(*taken), (std::vector<std::string>{"i1 ada/rain Mod ada/rain 1.0.0 deployed",
                                                          "i1 bo/roads Mod bo/roads 2.0.0",
                                                          "i1 cy/sky Mod cy/sky 1.1.0 deployed",
                                                          "i1 cy/sky Mod cy/sky 1.2.0"}));
  // The deployed ones keep the ids their placed files carry; the other gets a new local one.
  auto rain_back = repo->get_version("i1", rain.id).value();
  ASSERT_TRUE(rain_back);
  EXPECT_EQ(rain_back->staging_path, rain.staging_path);
  EXPECT_EQ(repo->list_version_files("i1", rain.id).value(), rain_files);
  EXPECT_TRUE(repo->get_version("i1", sky_new.id).value());
  auto roads_back = repo->list_versions("i1", ref("bo/roads")).value();
  ASSERT_EQ(roads_back.size(), 1u);
  EXPECT_NE(roads_back[0].id, roads.id);
  EXPECT_TRUE(roads_back[0].id.starts_with("local-"));
  EXPECT_EQ(roads_back[0].files_count, 3u);  // its two files and its manifest
  // New mods are enabled; the known mod's entry moves to its deployed version and is enabled.
  EXPECT_EQ(entries(), (std::vector<std::string>{fmt::format("cy/sky={}+", sky_new.id), fmt::format("ada/rain={}+", rain.id),
                                                 fmt::format("bo/roads={}+", roads_back[0].id)}));
  EXPECT_EQ(folder_files(roads.staging_path), roads_files);  // nothing written or deleted
  EXPECT_TRUE(log.has_message("took back a version the restored library did not know"));

  // Once known, nothing is taken back again.
  auto again = take_back_staged_versions(install_ports());
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
}

TEST_F(TakeBack, WhatTheCatalogueSaidOfTheVersionsTakenBackIsAskedForAgain) {
  const StoredVersion rain = install_file("ada/rain", "1.0.0");
  install_file("bo/roads", "2.0.0");
  const StoredVersion sky = install_file("cy/sky", "1.0.0");
  const StoredVersion sun = install_file("dy/sun", "1.0.0");
  ASSERT_FALSE(HasFatalFailure());
  for (const char* mod : {"ada/rain", "bo/roads", "cy/sky", "dy/sun"}) forget(mod);
  // Rain, the sky and the sun were placed in the game as the catalogue's versions; roads came
  // from a file.
  for (auto [v, id] : {std::pair{rain, "ver_rain_1"}, std::pair{sky, "ver_sky_1"}, std::pair{sun, "ver_sun_1"}}) {
    DeployedEntry entry;
    entry.origin = DeployedPackageOrigin{v.mod_ref, id, SharedPath(v.staging_path / "data"), "a.txt"};
    deploy->deployed.files.emplace(DeployTarget{TargetRoot::Mods, std::string("a-") + id, std::string("a-") + id}, entry);
  }
  // The catalogue knows rain and the sun; for the sky it is out of reach (offline).
  RemoteMod rain_mod;
  rain_mod.mod_ref = ref("ada/rain");
  rain_mod.author = "Ada";
  rain_mod.verified_creator = true;
  rain_mod.thumbnail_url = "https://cdn.example/rain.png";
  api->mods[ref("ada/rain")] = rain_mod;
  RemoteVersionDetail rain_detail;
  rain_detail.scan_status = manifest::ScanStatus::Clean;
  api->versions["ver_rain_1"] = rain_detail;
  RemoteMod sun_mod = rain_mod;
  sun_mod.mod_ref = ref("dy/sun");
  api->mods[ref("dy/sun")] = sun_mod;

  auto taken = take_back_staged_versions(install_ports());
  ASSERT_TRUE(taken) << taken.error().message();
  ASSERT_EQ(taken->size(), 4u);
  // Taken back, nothing of the catalogue is known of them yet.
  EXPECT_FALSE(repo->get_version("i1", "ver_rain_1").value().value().remote_meta);

  auto refilled = refill_taken_back_catalogue_data(install_ports(), *taken);
  ASSERT_TRUE(refilled) << refilled.error().message();
  EXPECT_EQ(*refilled, std::vector<manifest::RefParts>{ref("ada/rain")});
  const auto rain_back = repo->get_version("i1", "ver_rain_1").value().value();
  ASSERT_TRUE(rain_back.remote_meta);
  EXPECT_EQ(rain_back.remote_meta->verified_creator, std::optional<bool>(true));
  EXPECT_EQ(rain_back.remote_meta->author, std::optional<std::string>("Ada"));
  EXPECT_EQ(rain_back.remote_meta->thumbnail_url, std::optional<std::string>("https://cdn.example/rain.png"));
  EXPECT_EQ(rain_back.remote_meta->scan_status, std::optional<manifest::ScanStatus>(manifest::ScanStatus::Clean));
  // The sky stays without a record, and once the service was out of reach the sun was not asked
  // for; the mod from a file is not asked for at all.
  EXPECT_FALSE(repo->get_version("i1", "ver_sky_1").value().value().remote_meta);
  EXPECT_FALSE(repo->get_version("i1", "ver_sun_1").value().value().remote_meta);
  EXPECT_EQ(api->mod_calls, 2);
  // Asked again, a version that has its record is passed over, and the others are asked for.
  api->mods[ref("cy/sky")] = sun_mod;
  api->mods[ref("cy/sky")].mod_ref = ref("cy/sky");
  auto again = refill_taken_back_catalogue_data(install_ports(), *taken);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, (std::vector<manifest::RefParts>{ref("cy/sky"), ref("dy/sun")}));
  EXPECT_EQ(api->mod_calls, 4);
  EXPECT_EQ(repo->get_version("i1", "ver_sun_1").value().value().remote_meta->verified_creator, std::optional<bool>(true));
}

TEST_F(TakeBack, AFolderThatFailsACheckIsLeftAsItIs) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& folder)> spoil;
    bool taken = false;
  };
  const std::vector<Case> cases = {
      {"nothing wrong (the fixture's own check)", [](const fs::path&) {}, true},
      {"a link among the files", [](const fs::path& f) { fs::create_symlink("/etc/passwd", f / "data" / "link.txt"); }},
      {"the manifest names another version",
       [](const fs::path& f) {
         fs::permissions(f / "quorvel.json", fs::perms::owner_write, fs::perm_options::add);
         std::ofstream(f / "quorvel.json", std::ios::trunc) << package_manifest_text("ada/rain", "9.0.0");
       }},
      {"the manifest is not JSON",
       [](const fs::path& f) {
         fs::permissions(f / "quorvel.json", fs::perms::owner_write, fs::perm_options::add);
         std::ofstream(f / "quorvel.json", std::ios::trunc) << "{";
       }},
      {"no manifest", [](const fs::path& f) { fs::remove(f / "quorvel.json"); }},
      {"a manifest that is a link",
       [](const fs::path& f) {
         fs::rename(f / "quorvel.json", f / "data" / "real.json");
         fs::create_symlink(f / "data" / "real.json", f / "quorvel.json");
       }},
      {"the folder is writable by everyone", [](const fs::path& f) { ::chmod(f.c_str(), 0777); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StoredVersion rain = install_file("ada/rain", "1.0.0");
    ASSERT_FALSE(HasFatalFailure());
    forget("ada/rain");
    fs::permissions(rain.staging_path, fs::perms::owner_write, fs::perm_options::add);
    fs::permissions(rain.staging_path / "data", fs::perms::owner_write, fs::perm_options::add);
    c.spoil(rain.staging_path);
    platform::LogCapture log;
    auto taken = take_back_staged_versions(install_ports());
    ASSERT_TRUE(taken) << taken.error().message();
    EXPECT_EQ(taken->size(), c.taken ? 1u : 0u);
    EXPECT_EQ(repo->find_mod("i1", ref("ada/rain")).value().has_value(), c.taken);
    EXPECT_TRUE(fs::exists(fs::symlink_status(rain.staging_path)));
    EXPECT_EQ(log.has_message("a staging folder the restored library does not know was left as it is"), !c.taken);
    if (c.taken) forget("ada/rain");
    ::chmod(rain.staging_path.c_str(), 0755);
    (void)archive::clear_tree_read_only(stored_install().staging_root / "staging");
    std::error_code ec;
    fs::remove_all(stored_install().staging_root / "staging", ec);
  }
}

}  // namespace
}  // namespace qv::core::test
