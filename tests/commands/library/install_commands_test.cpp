// The install commands through the dispatcher with JSON arguments: plans and their execution as
// jobs, picked package files and plain archives, the install wizard and the mod loaders, over a
// real backend, library.db, archive port, platform client and download manager; the web API and
// the file server are fakes on 127.0.0.1.
#include "install_commands_fixture.hpp"

#include "qv/commands/library/install_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "qv/platform/crypto/sha256.hpp"

namespace qv::commands::installtest {
namespace {

class InstallCommands : public InstallCommandsTest {
 protected:
  // The web service resolves every plan to `items` (JSON texts of the items), and loaders with `loader_answer`.
  void resolve_to(std::vector<std::string> items) {
    std::string plan = "{\"plan\":[";
    for (std::size_t i = 0; i < items.size(); ++i) plan += (i ? "," : "") + items[i];
    plan += "]}";
    api.on("POST", "/v1/resolve", [this, plan](const httplib::Request& req) {
      if (req.body.find("\"loader:") != std::string::npos) return loader_answer;
      return net::testing::json_reply(plan);
    });
  }
  // The resolution's items of one published mod; `shape` edits its JSON text.
  std::string offered(const std::string& id, const std::string& reference, const std::string& version,
                      std::string_view compat = "compatible", bool has_code = false) {
    auto pkg = publish(id, reference, version);
    std::string item = item_json(id, reference, version, pkg);
    item.replace(item.find("\"compatible\""), 12, fmt::format("\"{}\"", compat));
    if (has_code) item.replace(item.find("\"hasCode\":false"), 15, "\"hasCode\":true");
    return item;
  }
  std::vector<std::string> resolve_ranges() {
    std::vector<std::string> out;
    for (const auto& r : api.requests_to("POST", "/v1/resolve")) {
      const auto at = r.body.find("\"range\":");
      out.push_back(at == std::string::npos ? r.body : r.body.substr(at + 8, r.body.find_first_of(",}", at) - at - 8));
    }
    return out;
  }

  net::testing::Reply loader_answer = net::testing::json_reply(R"({"title":"Not Found","status":404})", 404);
};

TEST_F(InstallCommands, APlanAnswersItsEightMembersAndItsArgumentsAreChecked) {
  resolve_to({offered("v-a", "a1/bb", "1.2.0", "needs_update")});
  const auto reply = call("install_plan", R"({"modRef":"a1/bb","version":" 1.2.0 "})");
  const std::string plan_id = member(reply, "planId");
  const std::string size = member(reply, "totalBytes");
  EXPECT_EQ(reply, ok(fmt::format(
                       R"({{"planId":"{}","root":{{"ref":"a1/bb","version":"1.2.0","versionId":"v-a"}},)"
                       R"("items":[{{"ref":"a1/bb","name":"Mod a1/bb","version":"1.2.0","versionId":"v-a","reason":"requested",)"
                       R"("sizeBytes":{},"alreadyInstalled":false,"hasCode":false,"compat":"needs_update","scanStatus":null,)"
                       R"("verifiedCreator":null}}],"totalBytes":{},"compat":"needs_update","requiresCodeConsent":false,)"
                       R"("conflicts":[],"issues":[{{"severity":"warning","message":"Mod a1/bb 1.2.0 was made for an older game build."}}]}})",
                       plan_id, size, size)));
  // Absent and null plan for any version; the version is trimmed before it is parsed.
  EXPECT_EQ(member(call("install_plan", R"({"modRef":" a1/bb ","version":null})"), "compat"), "needs_update");
  EXPECT_EQ(member(call("install_plan", R"({"modRef":"a1/bb"})"), "compat"), "needs_update");
  EXPECT_EQ(resolve_ranges(), (std::vector<std::string>{"\"=1.2.0\"", "\"*\"", "\"*\""}));

  EXPECT_EQ(call("install_plan", R"({"modRef":"a1/bb","version":"1.2"})"),
            failure("VALIDATION", "\"1.2\" isn't a version number."));
  EXPECT_EQ(call("install_plan", R"({"modRef":"A1"})"),
            failure("VALIDATION", "\"A1\" isn't a mod reference (owner/slug): `A1` must have the form `owner/slug`"));
  EXPECT_EQ(call("install_plan", R"({"version":"1.0.0"})"),
            args_error("invalid args `modRef` for command `install_plan`: command install_plan missing required key modRef"));
  EXPECT_TRUE(call("install_plan", R"({"modRef":"a1/bb","version":3})")
                  .starts_with(R"({"ok":false,"error":"invalid args `version` for command `install_plan`: )"));
  EXPECT_EQ(resolve_ranges().size(), 3u);  // refused plans ask nothing

  // Signed out, the guard answers before the reference is looked at.
  sign_out();
  const std::string signed_out = failure("NOT_SIGNED_IN", "Sign in to Quorvel to do this.");
  EXPECT_EQ(call("install_plan", R"({"modRef":"A1"})"), signed_out);
  EXPECT_EQ(call("install_execute", R"({"planId":"p","codeConsent":true})"), signed_out);
  EXPECT_EQ(call("loaders_list", "{}"), signed_out);
  EXPECT_EQ(call("loader_install", R"({"id":"asi"})"), signed_out);
  EXPECT_EQ(call("wizard_commit", R"({"wizardId":"w","mapping":[],"name":""})"), signed_out);
  EXPECT_TRUE(sink->finished().empty());
}

TEST_F(InstallCommands, APlanRunsAsAJobOnceAndCodeNeedsConsent) {
  const auto unknown = call("install_execute", R"({"planId":"never","codeConsent":true})");
  EXPECT_TRUE(member(unknown, "jobId").starts_with("job_")) << unknown;
  EXPECT_EQ(error_of(finished(unknown)), "NOT_FOUND Install plan `never` was not found.");

  EXPECT_EQ(call("install_execute", R"({"planId":"never"})"),
            args_error("invalid args `codeConsent` for command `install_execute`: command install_execute missing "
                       "required key codeConsent"));

  resolve_to({offered("v-a", "a1/bb", "1.2.0", "compatible", true)});
  const std::string plan_id = member(call("install_plan", R"({"modRef":"a1/bb"})"), "planId");
  const std::string execute = fmt::format(R"({{"planId":"{}","codeConsent":{{}}}})", plan_id);
  const auto refused = call("install_execute", fmt::format(R"({{"planId":"{}","codeConsent":false}})", plan_id));
  EXPECT_EQ(error_of(finished(refused)),
            "PERMISSION_DENIED Permission denied: this mod runs code in your game; confirm that you trust it to install it");
  EXPECT_TRUE(lines(refused).empty());

  const auto installed = call("install_execute", fmt::format(R"({{"planId":"{}","codeConsent":true}})", plan_id));
  EXPECT_EQ(error_of(finished(installed)), "<ok>");
  EXPECT_EQ(lines(installed), (std::vector<std::string>{"0/3 Downloading Mod a1/bb 1.2.0", "1/3 Verifying Mod a1/bb",
                                                        "2/3 Installing Mod a1/bb", "3/3 "}));
  EXPECT_TRUE(repo->get_version("i1", "v-a").value());
  EXPECT_TRUE(backend::jobtest::eventually([&] { return backend->auto_deploy().generation() == 1; }));

  const auto again = call("install_execute", fmt::format(R"({{"planId":"{}","codeConsent":true}})", plan_id));
  EXPECT_EQ(error_of(finished(again)), fmt::format("NOT_FOUND Install plan `{}` was not found.", plan_id));
}

TEST_F(InstallCommands, ThirtyThreePlansForgetTheFirst) {
  resolve_to({offered("v-a", "a1/bb", "1.2.0")});
  std::vector<std::string> ids;
  for (int i = 0; i < 33; ++i) ids.push_back(member(call("install_plan", R"({"modRef":"a1/bb"})"), "planId"));
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 33u);
  const auto first = call("install_execute", fmt::format(R"({{"planId":"{}","codeConsent":true}})", ids[0]));
  EXPECT_EQ(error_of(finished(first)), fmt::format("NOT_FOUND Install plan `{}` was not found.", ids[0]));
  const auto second = call("install_execute", fmt::format(R"({{"planId":"{}","codeConsent":true}})", ids[1]));
  EXPECT_EQ(error_of(finished(second)), "<ok>");
}

TEST_F(InstallCommands, BelowTheSupportedVersionOnlyTheInstallingCommandsAreRefused) {
  std::ofstream(data_dir / "app-update.json") << R"({"minSupported":"2.0.0"})";
  resolve_to({offered("v-a", "a1/bb", "1.2.0")});
  const std::string gated = failure(
      "CONFLICT",
      "Quorvel VI 1.0.0 is no longer supported (the minimum is 2.0.0). Update the app to install, update or deploy "
      "mods. Restore vanilla still works.");
  EXPECT_EQ(member(call("install_plan", R"({"modRef":"a1/bb"})"), "compat"), "compatible");
  sign_out();  // the gate comes before the account
  EXPECT_EQ(call("install_execute", R"({"planId":"p","codeConsent":true})"), gated);
  EXPECT_EQ(call("wizard_commit", R"({"wizardId":"w","mapping":[],"name":""})"), gated);
  const fs::path file = picked("gated.zip");
  write_zip(file, {{"a.txt", "a"}});
  EXPECT_EQ(call("install_file", fmt::format(R"({{"path":"{}"}})", file.string())), gated);
  // The path rule comes first.
  EXPECT_EQ(call("install_file", R"({"path":"/nowhere/x.7z"})"),
            failure("ARCHIVE_INVALID",
                    "7z and RAR archives aren't supported. Extract it and pack the files as a .zip, then try again."));
  EXPECT_TRUE(sink->finished().empty());
}

TEST_F(InstallCommands, PickedPathsAreCheckedBeforeTheFileIsOpened) {
  const fs::path folder = picked("folder.zip");
  fs::create_directories(folder);
  const fs::path fifo = picked("pipe.zip");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path broken = picked("broken.zip");
  std::ofstream(broken) << "this is no zip archive";
  const fs::path never_picked = downloads.root() / "never.zip";
  write_zip(never_picked, {{"a.txt", "a"}});
  const fs::path gone = picked("gone.zip");

  struct Case {
    std::string path;
    std::string reply;
  } cases[] = {
      {never_picked.string(), failure("PERMISSION_DENIED", "Choose the file again with the picker (or drop it on the window).")},
      {"/unpicked/x.7z",
       failure("ARCHIVE_INVALID", "7z and RAR archives aren't supported. Extract it and pack the files as a .zip, then try again.")},
      {"/unpicked/x.RAR",
       failure("ARCHIVE_INVALID", "7z and RAR archives aren't supported. Extract it and pack the files as a .zip, then try again.")},
      {"/unpicked/x.txt", failure("VALIDATION", "Pick a .qorv or .zip file.")},
      {"relative/x.zip", failure("VALIDATION", "Pick a file or folder on this PC.")},
      {"/a/../x.zip", failure("VALIDATION", "Pick a file or folder on this PC.")},
      {folder.string(), failure("NOT_FOUND", "File not found: " + folder.string())},
      {" " + fifo.string() + " ", failure("NOT_FOUND", "File not found: " + fifo.string())},
      {gone.string(), failure("NOT_FOUND", "File not found: " + gone.string())},
  };
  for (const auto& c : cases) {
    std::string args = R"({"path":)";
    json::write_string(c.path, args);
    args += "}";
    EXPECT_EQ(call("install_file", args), c.reply) << c.path;
  }
  // A damaged archive fails with the archive's own error from the probe: no job, no wizard.
  const auto damaged = call("install_file", fmt::format(R"({{"path":"{}"}})", broken.string()));
  EXPECT_TRUE(damaged.starts_with(R"({"ok":false,"error":{"code":"ARCHIVE_INVALID")")) << damaged;
  EXPECT_TRUE(sink->finished().empty());
  auto lock = installer->lock_state();
  EXPECT_TRUE(installer->state().wizards.empty());
}

TEST_F(InstallCommands, APackageInstallsAsAJobAndAPlainArchiveOpensTheWizard) {
  const fs::path package = picked("alpha.zip");
  write_package(package, "ab/alpha", "1.0.0", {{"data/a.txt", "alpha"}});
  const auto job = call("install_file", fmt::format(R"({{"path":"{}"}})", package.string()));
  EXPECT_EQ(error_of(finished(job)), "<ok>");
  EXPECT_EQ(lines(job), (std::vector<std::string>{"0/2 Checking the package", "1/2 Installing", "2/2 "}));
  ASSERT_EQ(repo->list_versions("i1", store::test::ref("ab/alpha")).value().size(), 1u);

  // A manifest in other letter case, or below the root, is no manifest.
  const fs::path plain = picked("Night Traffic.zip");
  write_zip(plain, {{"QUORVEL.json", "{}"}, {"Cars/car.ytd", "12345"}, {"sub/quorvel.json", "{}"}});
  const auto wizard = call("install_file", fmt::format(R"({{"path":"{}"}})", plain.string()));
  const std::string id = member(wizard, "wizardId");
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(wizard, ok(fmt::format(
                        R"({{"wizardId":"{}","fileName":"Night Traffic.zip","tree":[)"
                        R"({{"path":"Cars","isDir":true,"size":0}},{{"path":"Cars/car.ytd","isDir":false,"size":5}},)"
                        R"({{"path":"QUORVEL.json","isDir":false,"size":2}},{{"path":"sub","isDir":true,"size":0}},)"
                        R"({{"path":"sub/quorvel.json","isDir":false,"size":2}}],)"
                        R"("proposed":[{{"from":"Cars","to":"mods:/"}}],"roots":["game","mods"]}})",
                        id)));
  // Each opening is a session of its own.
  EXPECT_NE(member(call("install_file", fmt::format(R"({{"path":"{}"}})", plain.string())), "wizardId"), id);
  EXPECT_EQ(sink->finished().size(), 1u);
}

// A picked package file with a code file in it installs from its path alone: the pick is the
// player's choice, and no consent is asked of the file.
TEST_F(InstallCommands, APackageFileThatRunsCodeInstallsFromItsPathAlone) {
  const fs::path package = picked("hook.qorv");
  write_package(package, "ab/hook", "1.0.0", {{"data/ScriptHook.asi", "MZ"}});
  std::string args = R"({"path":)";
  json::write_string(package.string(), args);
  EXPECT_EQ(error_of(finished(call("install_file", args + "}"))), "<ok>");
  const auto versions = repo->list_versions("i1", store::test::ref("ab/hook")).value();
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(net::testing::read_file(versions[0].staging_path / "data/ScriptHook.asi"), "MZ");
}

// A catalogue mod installed from a plan, then a file picked on disk that names the same mod and
// version: the file's files and record replace the version's, under its id; the mod keeps its source.
TEST_F(InstallCommands, AFileNamingAnInstalledCatalogueVersionReplacesIt) {
  resolve_to({offered("v-vice", "vice/popular", "1.0.0")});
  const std::string plan_id = member(call("install_plan", R"({"modRef":"vice/popular"})"), "planId");
  const auto planned = call("install_execute", fmt::format(R"({{"planId":"{}","codeConsent":false}})", plan_id));
  ASSERT_EQ(error_of(finished(planned)), "<ok>");
  const auto before = repo->get_version("i1", "v-vice").value().value();
  ASSERT_TRUE(before.remote_meta);

  const fs::path file = picked("popular.qorv");
  write_package(file, "vice/popular", "1.0.0", {{"data/popular.ini", "local"}});
  std::string args = R"({"path":)";
  json::write_string(file.string(), args);
  const auto job = call("install_file", args + "}");
  EXPECT_EQ(error_of(finished(job)), "<ok>");
  const auto versions = repo->list_versions("i1", store::test::ref("vice/popular")).value();
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions[0].id, "v-vice");
  EXPECT_FALSE(versions[0].remote_meta);
  EXPECT_NE(versions[0].package_sha256, before.package_sha256);
  EXPECT_TRUE(fs::exists(versions[0].staging_path / "data/popular.ini"));
  EXPECT_EQ(repo->find_mod("i1", store::test::ref("vice/popular")).value()->source, core_types::ModSource::Platform);
}

// A catalogue mod installed from a plan, then two files picked on disk with newer versions of it,
// with one previous version kept: each file is a local version of its own, and they prune the
// catalogue's version as any newer versions do. A newer version from the catalogue prunes the
// files' versions in turn.
TEST_F(InstallCommands, LocalVersionsOfACatalogueModPruneAsAnyOthers) {
  resolve_to({offered("v-vice", "vice/popular", "1.0.0")});
  const std::string plan_id = member(call("install_plan", R"({"modRef":"vice/popular"})"), "planId");
  ASSERT_EQ(error_of(finished(call("install_execute", fmt::format(R"({{"planId":"{}","codeConsent":false}})", plan_id)))),
            "<ok>");
  const auto catalogue = repo->get_version("i1", "v-vice").value().value();

  std::vector<std::string> local_ids;
  for (const std::string version : {"1.1.0", "1.2.0"}) {
    SCOPED_TRACE(version);
    const fs::path file = picked("popular-" + version + ".qorv");
    write_package(file, "vice/popular", version, {{"data/popular.ini", version}});
    std::string args = R"({"path":)";
    json::write_string(file.string(), args);
    ASSERT_EQ(error_of(finished(call("install_file", args + "}"))), "<ok>");
    const auto versions = repo->list_versions("i1", store::test::ref("vice/popular")).value();
    ASSERT_FALSE(versions.empty());
    ASSERT_TRUE(versions.back().id.starts_with("local-")) << versions.back().id;
    local_ids.push_back(versions.back().id);
  }
  const auto version_ids = [&] {
    std::vector<std::string> ids;
    const auto versions = repo->list_versions("i1", store::test::ref("vice/popular")).value();
    for (const auto& v : versions) ids.push_back(v.id);
    return ids;
  };
  // The first local version is the one previous version kept; the catalogue's went.
  EXPECT_EQ(version_ids(), (std::vector<std::string>{local_ids[0], local_ids[1]}));
  EXPECT_FALSE(fs::exists(catalogue.staging_path));
  EXPECT_EQ(repo->get_profile("p1").value()->entries.at(0).version_id, local_ids[1]);

  resolve_to({offered("v-vice-2", "vice/popular", "2.0.0")});
  const std::string newer = member(call("install_plan", R"({"modRef":"vice/popular"})"), "planId");
  ASSERT_EQ(error_of(finished(call("install_execute", fmt::format(R"({{"planId":"{}","codeConsent":false}})", newer)))),
            "<ok>");
  EXPECT_EQ(version_ids(), (std::vector<std::string>{local_ids[1], "v-vice-2"}));
}

TEST_F(InstallCommands, AQorvFileIsAPackageByItsNameAlone) {
  const fs::path file = picked("plain.QORV");
  write_zip(file, {{"Cars/car.ytd", "1"}});
  const auto job = call("install_file", fmt::format(R"({{"path":"{}"}})", file.string()));
  const backend::JobFinished done = finished(job);
  EXPECT_EQ(error_of(done), "ARCHIVE_INVALID This archive has no manifest; install it as a plain archive.");
  EXPECT_FALSE(done.error->details);

  ASSERT_TRUE(repo->delete_install("i1"));
  EXPECT_EQ(call("install_file", fmt::format(R"({{"path":"{}"}})", file.string())),
            failure("GAME_NOT_FOUND", "The game could not be found: no game install was added yet"));
}

TEST_F(InstallCommands, AFileReplacedAfterTheProbeIsInstalledFromTheBytesTheJobRead) {
  const fs::path file = picked("mod.zip");
  write_package(file, "ab/alpha", "1.0.0", {{"data/a.txt", "old"}});
  const fs::path other = downloads.root() / "other.qorv";
  write_package(other, "ab/beta", "2.0.0", {{"data/b.txt", "new bytes"}});
  archive->after_next_listing([&] { fs::copy_file(other, file, fs::copy_options::overwrite_existing); });

  const auto job = call("install_file", fmt::format(R"({{"path":"{}"}})", file.string()));
  ASSERT_EQ(error_of(finished(job)), "<ok>");
  EXPECT_TRUE(repo->list_versions("i1", store::test::ref("ab/alpha")).value().empty());
  const auto versions = repo->list_versions("i1", store::test::ref("ab/beta")).value();
  ASSERT_EQ(versions.size(), 1u);
  const core_types::StoredVersion& v = versions[0];
  EXPECT_EQ(v.version.to_string(), "2.0.0");
  EXPECT_EQ(v.package_sha256, platform::sha256(net::testing::read_file(other)));
  EXPECT_EQ(net::testing::read_file(v.staging_path / "data/b.txt"), "new bytes");
  EXPECT_FALSE(fs::exists(v.staging_path / "data/a.txt"));
}

TEST_F(InstallCommands, APlainArchiveThatGainedAManifestAfterTheProbeInstallsAtOnce) {
  const fs::path file = picked("plain.zip");
  write_zip(file, {{"Cars/car.ytd", "1"}});
  const fs::path package = downloads.root() / "package.qorv";
  write_package(package, "ab/alpha", "1.0.0", {{"data/a.txt", "alpha"}});
  archive->after_next_listing([&] { fs::copy_file(package, file, fs::copy_options::overwrite_existing); });

  const auto job = call("install_file", fmt::format(R"({{"path":"{}"}})", file.string()));
  EXPECT_EQ(error_of(finished(job)), "<ok>");
  EXPECT_EQ(lines(job), std::vector<std::string>{"1/1 Installed"});
  EXPECT_EQ(repo->list_versions("i1", store::test::ref("ab/alpha")).value().size(), 1u);
  auto lock = installer->lock_state();
  EXPECT_TRUE(installer->state().wizards.empty());
}

TEST_F(InstallCommands, TheWizardInstallsALocalModInsideItsStagingFolder) {
  const fs::path plain = picked("Night Traffic.zip");
  write_zip(plain, {{"Cars/car.ytd", "12345"}, {"readme.txt", "hi"}});
  const auto open = [&] { return member(call("install_file", fmt::format(R"({{"path":"{}"}})", plain.string())), "wizardId"); };
  const std::string first = open();
  const std::string second = open();

  const auto unknown = call("wizard_commit", R"({"wizardId":"nope","mapping":[],"name":""})");
  EXPECT_EQ(error_of(finished(unknown)), "NOT_FOUND Install wizard `nope` was not found.");

  // A target that leaves its root ends the job; nothing is written outside the staging folders.
  auto files_outside = [&] {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(downloads.root())) {
      const std::string rel = fs::relative(e.path(), downloads.root()).string();
      if (e.is_regular_file() && !rel.starts_with("library") && !rel.starts_with("downloads")) out.insert(rel);
    }
    return out;
  };
  const auto before = files_outside();
  for (const auto* escape : {R"([{"from":"","to":"game:/../x"}])", R"([["Cars","mods:/../../out"]])"}) {
    const auto refused = call("wizard_commit", fmt::format(R"({{"wizardId":"{}","mapping":{},"name":"Escape"}})", first, escape));
    EXPECT_FALSE(finished(refused).ok) << escape;
  }
  EXPECT_EQ(files_outside(), before);
  EXPECT_FALSE(repo->find_mod("i1", store::test::ref("local/escape")).value());

  const auto committed =
      call("wizard_commit", fmt::format(R"({{"wizardId":"{}","mapping":[{{"from":"","to":"mods:/","x":1}}],"name":" Night  Traffic "}})", first));
  EXPECT_EQ(error_of(finished(committed)), "<ok>");
  EXPECT_EQ(lines(committed), (std::vector<std::string>{"0/2 Extracting", "1/2 Installing", "2/2 "}));
  const auto versions = repo->list_versions("i1", store::test::ref("local/night-traffic")).value();
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_TRUE(versions[0].id.starts_with("local-")) << versions[0].id;
  EXPECT_EQ(repo->find_mod("i1", store::test::ref("local/night-traffic")).value()->source, core_types::ModSource::Local);
  EXPECT_TRUE(fs::exists(versions[0].staging_path / "Cars/car.ytd"));

  // The other session of the same archive can be committed too, as a mod of its own; a blank name
  // gives way to the archive's file name.
  const auto other = call("wizard_commit", fmt::format(R"({{"wizardId":"{}","mapping":[["Cars","mods:/"]],"name":"  "}})", second));
  EXPECT_EQ(error_of(finished(other)), "<ok>");
  EXPECT_TRUE(repo->find_mod("i1", store::test::ref("local/night-traffic-zip")).value());

  EXPECT_EQ(call("wizard_commit", fmt::format(R"({{"wizardId":"{}","mapping":[{{"from":""}}],"name":"n"}})", first)),
            args_error("invalid args `mapping` for command `wizard_commit`: missing field `to`"));
  EXPECT_EQ(call("wizard_commit", fmt::format(R"({{"wizardId":"{}","mapping":[]}})", first)),
            args_error("invalid args `name` for command `wizard_commit`: command wizard_commit missing required key name"));
}

TEST_F(InstallCommands, ThirtyThreePlainArchivesForgetTheFirstSession) {
  const fs::path plain = picked("plain.zip");
  write_zip(plain, {{"Cars/car.ytd", "1"}});
  std::vector<std::string> ids;
  for (int i = 0; i < 33; ++i) ids.push_back(member(call("install_file", fmt::format(R"({{"path":"{}"}})", plain.string())), "wizardId"));
  const auto gone = call("wizard_commit", fmt::format(R"({{"wizardId":"{}","mapping":[["","mods:/"]],"name":"Cars"}})", ids[0]));
  EXPECT_EQ(error_of(finished(gone)), fmt::format("NOT_FOUND Install wizard `{}` was not found.", ids[0]));
  const auto kept = call("wizard_commit", fmt::format(R"({{"wizardId":"{}","mapping":[["","mods:/"]],"name":"Cars"}})", ids[1]));
  EXPECT_EQ(error_of(finished(kept)), "<ok>");
}

class LoaderCommands : public InstallCommands {
 protected:
  void SetUp() override {
    InstallCommands::SetUp();
    gsd->view.loaders = {gsd::model::GsdLoader{"asi", "Asi", "ab/asi-loader", {}},
                         gsd::model::GsdLoader{"hook", std::nullopt, std::nullopt, {}}};
    gsd::model::GsdBuild build;
    build.version = {1, 2};
    build.loaders = {{"asi", ">=1.0.0"}};
    gsd->view.builds = {build};
  }
  static manifest::Dependency needs_loader(std::string name, bool optional = false) {
    return manifest::Dependency{manifest::DependencyId::of_loader(std::move(name)), *manifest::parse_version_range("*"),
                                optional};
  }
  void add_asi_loader(core_types::ModSource source = core_types::ModSource::Platform) {
    add_mod("ab/asi-loader", [](core_types::StoredVersion& v) {
      v.manifest.name = "ASI Loader";
      v.manifest.provides = {manifest::DependencyId::of_loader("asi")};
    }, true, source);
  }
};

TEST_F(LoaderCommands, TheLoaderListShowsWhatTheInstallNeedsAndHas) {
  add_asi_loader();
  add_mod("zz/script", [](core_types::StoredVersion& v) { v.manifest.dependencies = {needs_loader("hook")}; });
  add_mod("aa/off", [](core_types::StoredVersion& v) { v.manifest.dependencies = {needs_loader("hook")}; }, false);
  add_mod("cc/soft", [](core_types::StoredVersion& v) { v.manifest.dependencies = {needs_loader("hook", true)}; });

  set_build("1.2", core_types::BuildStatus::Unknown);
  EXPECT_EQ(call("loaders_list", "{}"),
            ok(R"([{"id":"asi","name":"Asi","ref":"ab/asi-loader","installedVersion":"1.0.0","enabled":true,)"
               R"("supportedRange":null,"status":"unsupported","updateAvailable":null,"requiredBy":[],"unmanaged":false},)"
               R"({"id":"hook","name":"hook","ref":null,"installedVersion":null,"enabled":false,"supportedRange":null,)"
               R"("status":"missing","updateAvailable":null,"requiredBy":["zz/script"],"unmanaged":false}])"));
  set_build("1.2.0", core_types::BuildStatus::Known);
  EXPECT_TRUE(call("loaders_list", "{}").starts_with(
      R"({"ok":true,"value":[{"id":"asi","name":"Asi","ref":"ab/asi-loader","installedVersion":"1.0.0","enabled":true,)"
      R"("supportedRange":">=1.0.0","status":"ok",)"));

  gsd->failure = core_types::CoreError::not_found("game support definition", "gta6 (stable)");
  EXPECT_EQ(call("loaders_list", "{}"), failure("NOT_FOUND", "game support definition `gta6 (stable)` was not found."));
  ASSERT_TRUE(repo->delete_install("i1"));
  EXPECT_EQ(call("loaders_list", "{}"), ok("[]"));
  EXPECT_EQ(call("loader_install", R"({"id":"asi"})"),
            failure("GAME_NOT_FOUND", "The game could not be found: no game install was added yet"));
}

TEST_F(LoaderCommands, ALoaderIsPlannedFromItsProject) {
  add_asi_loader();
  add_mod("zz/script", [](core_types::StoredVersion& v) { v.manifest.dependencies = {needs_loader("hook")}; });
  resolve_to({offered("v-asi2", "ab/asi-loader", "2.0.0")});

  const auto plan = call("loader_install", R"({"id":"  asi "})");
  EXPECT_EQ(member(plan, "root"), R"({"ref":"ab/asi-loader","version":"2.0.0","versionId":"v-asi2"})") << plan;
  const auto requests = api.requests_to("POST", "/v1/resolve");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].body.find(R"("ref":"ab/asi-loader","range":"*")"), std::string::npos) << requests[0].body;
  // The plan is stored like any other.
  const auto job = call("install_execute", fmt::format(R"({{"planId":"{}","codeConsent":true}})", member(plan, "planId")));
  EXPECT_EQ(error_of(finished(job)), "<ok>");

  EXPECT_EQ(call("loader_install", R"({"id":"ASI"})"), failure("NOT_FOUND", "Loader `ASI` was not found."));
  EXPECT_EQ(call("loader_install", R"({"id":" x "})"), failure("NOT_FOUND", "Loader `x` was not found."));
  EXPECT_EQ(call("loader_install", "{}"),
            args_error("invalid args `id` for command `loader_install`: command loader_install missing required key id"));
  // Nobody publishes "hook": the web service is asked and names no project.
  EXPECT_EQ(call("loader_install", R"({"id":"hook"})"),
            failure("NOT_FOUND", "Loader package `loader:hook (no published project provides it yet)` was not found."));
  const auto asked = api.requests_to("POST", "/v1/resolve");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_NE(asked[1].body.find(R"("ref":"loader:hook")"), std::string::npos) << asked[1].body;
}

TEST_F(LoaderCommands, AnImportedLoaderIsNotPlanned) {
  add_asi_loader(core_types::ModSource::Local);
  EXPECT_EQ(call("loader_install", R"({"id":"asi"})"),
            failure("CONFLICT", "Asi was imported from a file; update it from its author's site."));
  EXPECT_TRUE(api.requests_to("POST", "/v1/resolve").empty());
}

}  // namespace
}  // namespace qv::commands::installtest
