// Files picked on disk: packages installed at once, plain archives through the install wizard.
#include <algorithm>
#include <array>
#include <fstream>
#include <utility>

#include <gtest/gtest.h>

#include "install_fixture.hpp"
#include "qv/core/library/library_service.hpp"

namespace qv::core::test {
namespace {

using archive::RootMapping;

class LocalInstall : public InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    auto view = game_root_definition();
    view.roots["mods"] = gsd::model::GsdRoot{"{gameRoot}/mods", gsd::RootStrategy::FileOverlay, {}, {}, {}};
    view.heuristics.legacy_wizard = {{"mods", {"*.ytd", "*.dds"}}, {"scripts", {"*.lua"}}};
    use_definition(view);
    service = InstallService(install_ports());
  }

  CoreResult<LocalInstallOutcome> pick(const fs::path& path, const CancelFlag& cancel) {
    return install_package_file(service, "i1", path, progress.sink(), cancel);
  }
  WizardSession open_wizard(const fs::path& path) {
    auto outcome = pick(path, not_cancelled);
    EXPECT_TRUE(outcome) << outcome.error().message();
    EXPECT_TRUE(outcome && std::holds_alternative<WizardSession>(*outcome));
    return outcome && std::holds_alternative<WizardSession>(*outcome) ? std::get<WizardSession>(*outcome) : WizardSession{};
  }
  CoreResult<StoredVersion> commit(const std::string& wizard_id, std::vector<RootMapping> mapping, const std::string& name) {
    return install_from_wizard(service, wizard_id, mapping, name, progress.sink(), not_cancelled);
  }
  bool pending(const std::string& wizard_id) {
    auto lock = service.lock_state();
    return service.state().wizards.contains(wizard_id);
  }

  InstallService service{CorePorts{}};
  RecordedProgress progress;
};

TEST_F(LocalInstall, APackageWithATopLevelManifestInstallsEvenAsZip) {
  auto pkg = write_pkg("ab/cars", "1.0.0", {{"data/a.txt", "a"}}, "", "cars.zip");
  auto outcome = pick(pkg.path, not_cancelled);
  ASSERT_TRUE(outcome) << outcome.error().message();
  ASSERT_TRUE(std::holds_alternative<StoredVersion>(*outcome));
  EXPECT_EQ(std::get<StoredVersion>(*outcome).mod_ref, ref("ab/cars"));
  EXPECT_EQ(progress.lines, (std::vector<std::string>{"0/2 Checking the package", "1/2 Installing", "2/2 "}));
  EXPECT_EQ(stored_profile("p1").entries.size(), 1u);
}

TEST_F(LocalInstall, ACancelledPackageStopsAfterItsFirstReportButAPlainArchiveStillOpensAWizard) {
  CancelFlag cancelled{true};
  auto pkg = write_pkg("ab/cars", "1.0.0");
  EXPECT_EQ(pick(pkg.path, cancelled).error(), CoreError::cancelled());
  EXPECT_EQ(progress.lines, std::vector<std::string>{"0/2 Checking the package"});
  EXPECT_FALSE(repo->find_mod("i1", ref("ab/cars")).value());
  auto plain = write_zip("plain.zip", {{"a.txt", "a"}});
  auto outcome = pick(plain, cancelled);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(std::holds_alternative<WizardSession>(*outcome));
}

TEST_F(LocalInstall, ArchivesWithoutATopLevelManifestOpenAWizard) {
  const std::vector<std::vector<std::pair<std::string, std::string>>> archives = {
      {{"pack/quorvel.json", package_manifest_text("ab/cars", "1.0.0")}, {"pack/data/a.txt", "a"}},
      {{"Quorvel.json", package_manifest_text("ab/cars", "1.0.0")}, {"data/a.txt", "a"}},
      {{"quorvel.json/readme.txt", "not a manifest"}},
      {},
  };
  int n = 0;
  for (const auto& files : archives) {
    auto session = open_wizard(write_zip(fmt::format("plain{}.zip", n++), files));
    EXPECT_EQ(session.wizard_id.size(), 32u);
    EXPECT_EQ(session.roots, (std::vector<std::string>{"game", "mods"}));
  }
  EXPECT_FALSE(repo->find_mod("i1", ref("ab/cars")).value());
}

TEST_F(LocalInstall, TheWizardSessionShowsTheTreeAndTheProposal) {
  auto session = open_wizard(write_zip("Night_Traffic.zip", {{"Cars/car.ytd", "1"}, {"Cars/paint.dds", "2"},
                                                             {"Scripts/run.lua", "3"}, {"readme.txt", "4"}}));
  EXPECT_EQ(session.file_name, "Night_Traffic.zip");
  std::vector<std::string> paths;
  for (const auto& node : session.tree) paths.push_back(node.path + (node.is_dir ? "/" : ""));
  EXPECT_EQ(paths, (std::vector<std::string>{"Cars/", "Cars/car.ytd", "Cars/paint.dds", "Scripts/", "Scripts/run.lua", "readme.txt"}));
  EXPECT_EQ(session.proposed, (std::vector<RootMapping>{{"Cars", "mods:/"}, {"Scripts", "scripts:/"}}));
}

TEST_F(LocalInstall, ThirtyThreeWizardsDropTheOldest) {
  auto plain = write_zip("plain.zip", {{"a.txt", "a"}});
  std::vector<std::string> ids;
  for (int n = 0; n < 33; ++n) ids.push_back(open_wizard(plain).wizard_id);
  EXPECT_FALSE(pending(ids[0]));
  EXPECT_TRUE(pending(ids[1]));
  EXPECT_EQ(service.state().wizard_ids.size(), 32u);
  EXPECT_EQ(commit(ids[0], {{"", "mods:/"}}, "x").error(), CoreError::not_found("Install wizard", ids[0]));
}

TEST_F(LocalInstall, CommittingMakesALocalModAndASecondCommitANewOne) {
  auto plain = write_zip("Night_Traffic.zip", {{"Cars/car.ytd", "1"}, {"readme.txt", "r"}});
  auto first = open_wizard(plain);
  auto made = commit(first.wizard_id, {{"", "mods:/"}}, "  My   Cool  Mod! ");
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(made->mod_ref, ref("local/my-cool-mod"));
  EXPECT_EQ(made->manifest.name, "My Cool Mod!");
  EXPECT_EQ(made->manifest.summary, "Imported from Night_Traffic.zip.");
  EXPECT_EQ(made->manifest.kind, manifest::PackageKind::AssetPack);
  EXPECT_EQ(made->manifest.categories, std::vector<manifest::Category>{manifest::Category::Tools});
  EXPECT_TRUE(made->id.starts_with("local-"));
  EXPECT_EQ(made->id.size(), 38u);
  EXPECT_EQ(made->staging_path, stored_install().staging_root / "staging/local/my-cool-mod/1.0.0");
  EXPECT_EQ(folder_files(made->staging_path), (std::vector<std::string>{"Cars/car.ytd=1", "readme.txt=r"}));
  EXPECT_EQ(repo->find_mod("i1", made->mod_ref).value()->source, ModSource::Local);
  EXPECT_EQ(progress.lines, (std::vector<std::string>{"0/2 Extracting", "1/2 Installing", "2/2 "}));
  EXPECT_EQ(stored_profile("p1").entries, std::vector<ProfileEntry>{entry_of("local/my-cool-mod", made->id)});
  EXPECT_FALSE(pending(first.wizard_id));
  EXPECT_EQ(commit(first.wizard_id, {{"", "mods:/"}}, "x").error(), CoreError::not_found("Install wizard", first.wizard_id));

  auto again = commit(open_wizard(plain).wizard_id, {{"", "mods:/"}}, "My Cool Mod!");
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->mod_ref, ref("local/my-cool-mod-2"));
  // Without a name the archive's file name gives the slug and the name.
  auto unnamed = commit(open_wizard(plain).wizard_id, {{"Cars", "mods:/vehicles/"}}, "  ");
  ASSERT_TRUE(unnamed) << unnamed.error().message();
  EXPECT_EQ(unnamed->mod_ref, ref("local/night-traffic-zip"));
  EXPECT_EQ(unnamed->manifest.name, "night-traffic-zip");
}

TEST_F(LocalInstall, BadMappingsAreRefusedAndTheWizardStays) {
  auto session = open_wizard(write_zip("plain.zip", {{"Cars/car.ytd", "1"}}));
  const std::vector<std::pair<std::vector<RootMapping>, std::string>> cases = {
      {{{"Cars", "mods"}}, "`mods` is not a destination (`<root>:/<path>`)."},
      {{{"Cars", "MODS:/"}}, "`MODS` is not a folder the game supports."},
      {{{"Boats", "mods:/"}}, "The archive has no entry `Boats`."},
      {{}, "Choose where at least one folder of the archive should go."},
  };
  for (const auto& [mapping, text] : cases) {
    auto r = commit(session.wizard_id, mapping, "Name");
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), CoreError::validation(text));
  }
  auto escape = commit(session.wizard_id, {{"Cars", "mods:/../outside"}}, "Name");
  ASSERT_FALSE(escape);
  EXPECT_TRUE(escape.error().message().starts_with("The manifest is invalid: ")) << escape.error().message();
  EXPECT_TRUE(pending(session.wizard_id));
  EXPECT_FALSE(fs::exists(stored_install().staging_root / "staging"));
  EXPECT_TRUE(commit(session.wizard_id, {{"Cars", "mods:/"}}, "Name"));
}

// A commit cancelled before it starts still builds the manifest and clears the version's folder
// (what an earlier attempt left there goes), then stops without extracting; the wizard stays.
TEST_F(LocalInstall, ACancelledCommitClearsTheFolderAndExtractsNothing) {
  auto session = open_wizard(write_zip("plain.zip", {{"Cars/car.ytd", "1"}}));
  progress.lines.clear();
  const fs::path folder = stored_install().staging_root / "staging/local/name/1.0.0";
  fs::create_directories(folder);
  { std::ofstream(folder / "left.txt") << "x"; }
  CancelFlag cancelled{true};
  EXPECT_EQ(install_from_wizard(service, session.wizard_id, {{"Boats", "mods:/"}}, "Name", progress.sink(), cancelled).error(),
            CoreError::validation("The archive has no entry `Boats`."));
  EXPECT_TRUE(fs::exists(folder / "left.txt"));
  EXPECT_EQ(install_from_wizard(service, session.wizard_id, {{"Cars", "mods:/"}}, "Name", progress.sink(), cancelled).error(),
            CoreError::cancelled());
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(progress.lines, std::vector<std::string>{"0/2 Extracting"});
  EXPECT_FALSE(repo->find_mod("i1", ref("local/name")).value());
  EXPECT_TRUE(pending(session.wizard_id));
}

// The library badges a mod by its kind (and the web service's word, which a local mod lacks), not
// by the files its version holds: the game folder makes a plug-in of any archive, textures and all,
// and a plug-in runs code; an asset pack does not.
TEST_F(LocalInstall, TheLibraryBadgesAWizardModByItsKind) {
  auto textures = commit(open_wizard(write_zip("paint.zip", {{"paint/quay.ytd", "1"}})).wizard_id, {{"paint", "game:/"}}, "Paint");
  ASSERT_TRUE(textures) << textures.error().message();
  EXPECT_EQ(textures->manifest.kind, manifest::PackageKind::Plugin);
  auto lamps = commit(open_wizard(write_zip("lamps.zip", {{"bin/Lamps.asi", "1"}})).wizard_id, {{"bin", "game:/"}}, "Lamps");
  ASSERT_TRUE(lamps) << lamps.error().message();
  auto cars = commit(open_wizard(write_zip("cars.zip", {{"cars/car.ytd", "1"}})).wizard_id, {{"cars", "mods:/"}}, "Cars");
  ASSERT_TRUE(cars) << cars.error().message();
  EXPECT_EQ(cars->manifest.kind, manifest::PackageKind::AssetPack);

  LibraryService library(install_ports());
  for (const auto& [made, code] : {std::pair{&*textures, true}, std::pair{&*lamps, true}, std::pair{&*cars, false}}) {
    auto detail = library.get_library_mod("i1", made->mod_ref);
    ASSERT_TRUE(detail) << detail.error().message();
    EXPECT_EQ(detail->mod.has_code, code) << made->mod_ref.to_string();
  }
  auto listed = library.list_library_mods("i1", {});
  ASSERT_TRUE(listed) << listed.error().message();
  std::vector<std::pair<std::string, bool>> badges;
  for (const auto& m : listed->items) badges.emplace_back(m.ref.to_string(), m.has_code);
  std::ranges::sort(badges);
  EXPECT_EQ(badges, (std::vector<std::pair<std::string, bool>>{{"local/cars", false}, {"local/lamps", true}, {"local/paint", true}}));
}

TEST(WizardSlugs, FromNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  My   Cool  Mod! ", "my-cool-mod"},
      {"Night_Traffic.zip", "night-traffic-zip"},
      {"\xD0\x9C\xD0\xB0\xD1\x88\xD0\xB8\xD0\xBD\xD0\xB0", "mod"},  // Cyrillic only
      {"Q", "mod-q"},
      {"", "mod"},
      {"--A--B--", "a-b"},
      {std::string(100, 'x'), std::string(60, 'x')},
      {std::string(59, 'x') + " y", std::string(59, 'x')},
  };
  for (const auto& [name, slug] : cases) EXPECT_EQ(slug_from_name(name), slug) << name;
}

TEST(WizardManifests, RulesAndKinds) {
  const std::vector<ArchiveTreeNode> nodes = {{"Cars", 0, true}, {"Cars/Red/car.ytd", 1, false}, {"readme.txt", 1, false},
                                              {"Scripts/run.lua", 1, false}};
  auto rules = [](const manifest::Manifest& m) {
    std::vector<std::string> out;
    for (const auto& r : m.install) out.push_back(r.from.to_string() + " -> " + (r.to ? r.to->to_string() : std::string("-")));
    return out;
  };
  auto top = build_wizard_manifest("x-mod", "X mod", "x.zip", nodes, {{"", "mods:/"}});
  ASSERT_TRUE(top) << top.error().message();
  EXPECT_EQ(rules(*top), (std::vector<std::string>{"Cars/ -> mods:/", "Scripts/ -> mods:/", "readme.txt -> mods:/"}));

  auto nested = build_wizard_manifest("x-mod", "X mod", "x.zip", nodes, {{"\\Cars\\Red\\", "mods:/vehicles/"}});
  ASSERT_TRUE(nested) << nested.error().message();
  EXPECT_EQ(rules(*nested), std::vector<std::string>{"Cars/Red/ -> mods:/vehicles/"});

}

// The kind follows the roots of the rows: the game or plug-ins folder makes a plug-in (even beside
// the scripts folder), the scripts folder alone a script (which the manifest checks refuse without
// a loader it names), anything else an asset pack, whatever files the archive holds.
TEST(WizardManifests, TheKindFollowsTheRoots) {
  const std::vector<ArchiveTreeNode> textures = {{"Cars", 0, true}, {"Cars/car.ytd", 1, false}, {"readme.txt", 1, false},
                                                 {"Scripts", 0, true}, {"Scripts/notes.txt", 1, false}};
  std::vector<ArchiveTreeNode> code = textures;
  code.push_back({"bin", 0, true});
  code.push_back({"bin/Lamps.ASI", 1, false});
  code.push_back({"Scripts/run.lua", 1, false});
  using K = manifest::PackageKind;
  struct Case {
    std::vector<RootMapping> mapping;
    K kind;
    std::string refusal;  // empty: the manifest is made
  };
  const std::vector<Case> cases = {
      {{{"Cars", "game:/"}, {"readme.txt", "game:/"}}, K::Plugin, ""},
      {{{"Cars", "mods:/"}, {"readme.txt", "mods:/"}}, K::AssetPack, ""},
      {{{"Cars", "plugins:/"}}, K::Plugin, ""},
      {{{"Scripts", "scripts:/"}, {"Cars", "plugins:/"}}, K::Plugin, ""},
      {{{"bin", "mods:/"}}, K::AssetPack, ""},
      {{{"Scripts", "scripts:/"}}, K::Script, "The manifest is invalid: a `script` mod needs a required `loader:`"},
  };
  for (const auto& c : cases) {
    for (const std::vector<ArchiveTreeNode>* nodes : std::array<const std::vector<ArchiveTreeNode>*, 2>{&textures, &code}) {
      if (nodes == &textures && c.mapping.front().from == "bin") continue;
      const std::string what = c.mapping.front().from + " -> " + c.mapping.front().to + (nodes == &code ? " (code)" : "");
      auto made = build_wizard_manifest("x-mod", "X mod", "x.zip", *nodes, c.mapping);
      if (!c.refusal.empty()) {
        ASSERT_FALSE(made) << what;
        EXPECT_TRUE(made.error().message().starts_with(c.refusal)) << what << ": " << made.error().message();
        continue;
      }
      ASSERT_TRUE(made) << what << ": " << made.error().message();
      EXPECT_EQ(made->kind, c.kind) << what;
      EXPECT_EQ(made->categories, std::vector<manifest::Category>{manifest::Category::Tools}) << what;
    }
  }
}

TEST(WizardProposals, FoldersGoWhereMostOfTheirFilesMatch) {
  const std::map<std::string, std::vector<std::string>> rules = {
      {"documents", {"*.ini"}}, {"game", {"*.asi"}}, {"mods", {"*.ytd", "*.ini", "[bad"}}, {"Mods", {"*"}}, {"nope", {"*"}}};
  auto files = [](std::vector<std::string> paths) {
    std::vector<ArchiveTreeNode> nodes;
    for (auto& p : paths) nodes.push_back({p, 1, false});
    return nodes;
  };
  using Proposal = std::vector<RootMapping>;
  // Three files for mods against two for game; two against two goes to the lower root number.
  EXPECT_EQ(propose_wizard_mapping(files({"a/1.ytd", "a/2.ytd", "a/3.ytd", "a/x.asi", "a/y.asi"}), rules),
            (Proposal{{"a", "mods:/"}}));
  EXPECT_EQ(propose_wizard_mapping(files({"a/1.ytd", "a/2.ytd", "a/x.asi", "a/y.asi"}), rules), (Proposal{{"a", "game:/"}}));
  // A file matching two rules counts for the first in root-name order.
  EXPECT_EQ(propose_wizard_mapping(files({"cfg/a.ini"}), rules), (Proposal{{"cfg", "documents:/"}}));
  // Top-level files give the empty folder; a subfolder with the same root as its parent is left out,
  // one with another root is kept, and one under that with the parent's root again is left out.
  EXPECT_EQ(propose_wizard_mapping(files({"t.ytd", "a/b.ytd", "a/s/x.asi", "a/s/m/c.ytd"}), rules),
            (Proposal{{"", "mods:/"}, {"a/s", "game:/"}}));
  EXPECT_EQ(propose_wizard_mapping(files({"a/b.ytd", "a/s/x.asi", "a/s/m/c.ytd"}), rules),
            (Proposal{{"a", "mods:/"}, {"a/s", "game:/"}}));
  EXPECT_TRUE(propose_wizard_mapping(files({"readme.txt"}), rules).empty());
  EXPECT_TRUE(propose_wizard_mapping(files({"a/b.ytd"}), {}).empty());
}

}  // namespace
}  // namespace qv::core::test
