#include "qv/shell_core/startup_config.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <vector>

#include "../support/rerun_with_mounts.hpp"
#include "temp_dir.hpp"

namespace qv::shell_core {
namespace {

namespace fs = std::filesystem;
using store::test::TempDir;
using store::test::write_file;

platform::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

void config_json(const fs::path& folder, const std::string& text) {
  fs::create_directories(folder);
  write_file(folder / "config.json", text);
}

TEST(StartupConfig, SettlesFolderDemoAndApiAddress) {
  TempDir tmp;
  const fs::path base = tmp.path();
  const std::vector<std::string> no_args{"/usr/bin/quorvel"};
  const std::string origin(kBuiltInApiOrigin);
  struct Case {
    std::string name;
    std::function<void()> prepare;
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
    fs::path data_dir;
    bool demo;
    std::string api;
  };
  auto d = [&](int i) { return base / ("d" + std::to_string(i)); };
  auto chain = [&](int n) {
    return [=] {
      for (int i = 1; i <= n; ++i) {
        config_json(d(i), i < n ? "{\"dataDir\": \"" + d(i + 1).string() + "\", \"apiUrl\": \"https://h" +
                                      std::to_string(i) + ".example\"}"
                                : "{\"apiUrl\": \"https://last.example\"}");
      }
    };
  };
  std::vector<Case> cases{
      {"nothing given", [] {}, {}, no_args, base / "Quorvel", false, origin},
      {"five chained folders end at the fifth",
       [&] {
         chain(5)();
         config_json(d(5), "{\"dataDir\": \"" + d(6).string() + "\", \"demo\": true}");
         fs::create_directories(d(6));
       },
       {{"QUORVEL_DATA_DIR", d(1).string()}}, no_args, d(5) / "demo", true, "https://h4.example"},
      {"two folders naming each other stop after four hops",
       [&] {
         config_json(d(1), "{\"dataDir\": \"" + d(2).string() + "/\", \"apiUrl\": \"https://one.example/\"}");
         config_json(d(2), "{\"dataDir\": \"" + d(1).string() + "\", \"demo\": false}");
       },
       {{"QUORVEL_DATA_DIR", d(1).string()}}, no_args, d(1), false, "https://one.example"},
      {"a link to a folder is followed, and the folder's file read",
       [&] {
         config_json(d(2), "{\"apiUrl\": \"https://linked.example\"}");
         fs::create_directory_symlink(d(2), base / "link");
         config_json(d(1), "{\"dataDir\": \"" + (base / "link").string() + "\"}");
       },
       {{"QUORVEL_DATA_DIR", d(1).string()}}, no_args, base / "link", false, "https://linked.example"},
      {"a link to a file is no hop",
       [&] {
         config_json(d(2), "{}");
         fs::create_symlink(d(2) / "config.json", base / "file-link");
         config_json(d(1), "{\"dataDir\": \"" + (base / "file-link").string() + "\"}");
       },
       {{"QUORVEL_DATA_DIR", d(1).string()}}, no_args, d(1), false, origin},
      {"a file, a relative path and the same folder are no hop",
       [&] {
         config_json(d(1), "{\"dataDir\": \"" + (d(1) / "config.json").string() + "\"}");
         config_json(d(2), "{\"dataDir\": \"d1\"}");
         config_json(d(3), "{\"dataDir\": \"" + d(3).string() + "//\"}");
       },
       {{"QUORVEL_DATA_DIR", d(1).string()}}, no_args, d(1), false, origin},
      {"a byte-order mark makes the file unreadable",
       [&] { config_json(d(1), "\xEF\xBB\xBF{\"demo\": true}"); },
       {{"QUORVEL_DATA_DIR", d(1).string()}}, no_args, d(1), false, origin},
      {"a twice-given key makes the file unreadable",
       [&] { config_json(d(1), "{\"demo\": true, \"demo\": true}"); },
       {{"QUORVEL_DATA_DIR", d(1).string()}}, no_args, d(1), false, origin},
      {"a wrong type makes the file unreadable",
       [&] { config_json(d(1), "{\"demo\": \"yes\", \"apiUrl\": \"https://x.example\"}"); },
       {{"QUORVEL_DATA_DIR", d(1).string()}}, no_args, d(1), false, origin},
      {"other keys are skipped",
       [&] { config_json(d(1), "{\"theme\": [1], \"demo\": true, \"apiUrl\": null}\r\n"); },
       {{"QUORVEL_DATA_DIR", d(1).string()}}, no_args, d(1) / "demo", true, origin},
      {"QUORVEL_DEMO with blanks", [] {}, {{"QUORVEL_DEMO", " true "}}, no_args, base / "Quorvel" / "demo", true,
       origin},
      {"QUORVEL_DEMO in capitals", [] {}, {{"QUORVEL_DEMO", "TRUE"}}, no_args, base / "Quorvel", false, origin},
      {"QUORVEL_DEMO not Unicode", [] {}, {{"QUORVEL_DEMO", "1\xFF"}}, no_args, base / "Quorvel", false, origin},
      {"--Demo does not count", [] {}, {}, {"/usr/bin/quorvel", "--Demo", "-demo"}, base / "Quorvel", false,
       origin},
      {"--demo anywhere counts", [] {}, {{"QUORVEL_DEMO", "0"}}, {"/usr/bin/quorvel", "x", "--demo"},
       base / "Quorvel" / "demo", true, origin},
      {"PUBLIC_API_URL normalised", [] {}, {{"PUBLIC_API_URL", "HTTPS://API.EXAMPLE.COM:443/v1/"}}, no_args,
       base / "Quorvel", false, "https://api.example.com/v1"},
      {"plain http to a remote host is taken (the web client refuses it, not the start)", [] {},
       {{"PUBLIC_API_URL", "http://api.example.com"}}, no_args, base / "Quorvel", false, "http://api.example.com"},
      {"a refused PUBLIC_API_URL does not fall back to apiUrl",
       [&] { config_json(base / "Quorvel", "{\"apiUrl\": \"https://good.example\"}"); },
       {{"PUBLIC_API_URL", "https://api.example.com/?x=1"}}, no_args, base / "Quorvel", false, origin},
      {"apiUrl of a local http server",
       [&] { config_json(base / "Quorvel", "{\"apiUrl\": \"http://127.0.0.1:8787/\"}"); }, {}, no_args,
       base / "Quorvel", false, "http://127.0.0.1:8787"},
      {"apiUrl in plain http to another machine is taken as the environment's is",
       [&] { config_json(base / "Quorvel", "{\"apiUrl\": \"http://10.0.0.2:8787\"}"); }, {}, no_args,
       base / "Quorvel", false, "http://10.0.0.2:8787"},
  };
  for (const auto& c : cases) {
    fs::remove_all(base);
    fs::create_directories(base);
    c.prepare();
    auto config = load_startup_config(base, "0.2.12", c.args, env_of(c.env));
    EXPECT_EQ(config.data_dir_refusal, std::nullopt) << c.name;
    EXPECT_EQ(config.data_dir, c.data_dir) << c.name;
    EXPECT_EQ(config.logs_dir, c.data_dir / "logs") << c.name;
    EXPECT_EQ(config.demo, c.demo) << c.name;
    EXPECT_EQ(config.api_base_url, c.api) << c.name;
    EXPECT_EQ(config.app_version, "0.2.12") << c.name;
  }
}

// A data folder is read only once it and the folders above it are the user's or root's and no other
// user can write them: the first folder, and each one a "dataDir" leads to. The first that fails is
// the data folder, refused, and nothing of it is read: its config.json (another hop, demo mode, the
// web API's address) counts for nothing, nor do the addresses the folders before it gave.
TEST(StartupConfig, AFolderOtherUsersCanChangeIsNotRead) {
  TempDir tmp;
  const fs::path base = tmp.path();
  const std::vector<std::string> no_args{"/usr/bin/quorvel"};
  const std::string origin(kBuiltInApiOrigin);
  const fs::path d1 = base / "d1";
  const fs::path d2 = base / "shared" / "Quorvel";
  // d1 leads to d2, whose file names an address, demo mode and one more hop.
  const auto two_folders = [&] {
    config_json(d1, "{\"dataDir\": \"" + d2.string() + "\", \"apiUrl\": \"https://one.example\"}");
    config_json(d2, "{\"dataDir\": \"" + (base / "d3").string() + "\", \"apiUrl\": \"http://127.0.0.1:18080\", \"demo\": true}");
    config_json(base / "d3", "{}");
  };
  const auto open_up = [](const fs::path& p, fs::perms perms) { fs::permissions(p, perms); };
  struct Case {
    std::string name;
    bool needs_root;
    std::function<void()> prepare;
    fs::path start;     // QUORVEL_DATA_DIR
    fs::path data_dir;  // the data folder in effect
    std::string refusal;  // how the refusal begins; empty when the folder is used
    std::string api;
  };
  const std::vector<Case> cases{
      {"a hop to a folder everyone may write", false, [&] { two_folders(); open_up(d2, fs::perms::all); }, d1, d2,
       "The data folder " + d2.string() + " can't be used safely: other users can write to " + d2.string() + ",",
       origin},
      {"a hop below a folder everyone may write", false, [&] { two_folders(); open_up(base / "shared", fs::perms::all); },
       d1, d2, "The data folder " + d2.string() + " can't be used safely: other users can write to " + (base / "shared").string() + ",",
       origin},
      {"a hop to a folder another user may write through its ACL", false,
       [&] {
         two_folders();
         ASSERT_EQ(std::system(("setfacl -m u:nobody:rwx '" + d2.string() + "'").c_str()), 0);
       },
       d1, d2,
       "The data folder " + d2.string() + " can't be used safely: other users can write to " + d2.string() +
           " through its ACL entry user:nobody:rwx,",
       origin},
      {"the first folder everyone may write", false, [&] { two_folders(); open_up(d1, fs::perms::all); }, d1, d1,
       "The data folder " + d1.string() + " can't be used safely", origin},
      {"a sticky folder above the user's own, as /tmp is", false,
       [&] { two_folders(); open_up(base / "shared", fs::perms::all | fs::perms::sticky_bit); }, d1, base / "d3" / "demo",
       "", "http://127.0.0.1:18080"},
      {"another user's folder", true,
       [&] {
         two_folders();
         ASSERT_EQ(::chown(d2.c_str(), 65534, 65534), 0);
       },
       d1, d2, "The data folder " + d2.string() + " can't be used safely: " + d2.string() + " belongs to another user,",
       origin},
  };
  for (const auto& c : cases) {
    if (c.needs_root && ::geteuid() != 0) continue;
    fs::remove_all(base);
    fs::create_directories(base);
    c.prepare();
    if (::testing::Test::HasFatalFailure()) return;
    auto config = load_startup_config(base, "0.2.12", no_args, env_of({{"QUORVEL_DATA_DIR", c.start.string()}}));
    EXPECT_EQ(config.data_dir, c.data_dir) << c.name;
    EXPECT_EQ(config.api_base_url, c.api) << c.name;
    if (c.refusal.empty()) {
      EXPECT_EQ(config.data_dir_refusal, std::nullopt) << c.name;
      EXPECT_TRUE(config.demo) << c.name;
      continue;
    }
    ASSERT_TRUE(config.data_dir_refusal) << c.name;
    EXPECT_TRUE(config.data_dir_refusal->starts_with(c.refusal)) << c.name << ": " << *config.data_dir_refusal;
    EXPECT_FALSE(config.demo) << c.name;
  }
  if (::geteuid() != 0) GTEST_SKIP() << "the folder of another user takes root";
}

// A data folder writable by the user's own group, and a second entry of the group's number
// (groupadd -o) with another member: that member could write its config.json (another web API,
// another hop), so nothing of it is read. The group database is bound over /etc/group in a mount
// namespace of the test's own (root only).
TEST(StartupConfig, AFolderOfTheUsersGroupSharedUnderASecondNameIsNotRead) {
  const passwd* pw = ::getpwuid(::geteuid());
  ASSERT_NE(pw, nullptr);
  const std::vector<std::string> no_args{"/usr/bin/quorvel"};
  const auto arrange = [&](const fs::path& data) {
    config_json(data, "{\"apiUrl\": \"http://127.0.0.1:18081\"}");
    ASSERT_EQ(::chown(data.c_str(), ::geteuid(), pw->pw_gid), 0);
    ASSERT_EQ(::chmod(data.c_str(), 0775), 0);
  };
  if (auto folder = qv::testing::mounts_folder()) {
    const fs::path data = *folder / "Quorvel";
    auto config = load_startup_config(*folder, "0.2.12", no_args, env_of({{"QUORVEL_DATA_DIR", data.string()}}));
    ASSERT_TRUE(config.data_dir_refusal);
    EXPECT_TRUE(config.data_dir_refusal->starts_with(
        "The data folder " + data.string() + " can't be used safely: other users can write to " + data.string() +
        " (nobody is in the group " + pw->pw_name + "mates (gid " + std::to_string(pw->pw_gid) + ")),"))
        << *config.data_dir_refusal;
    EXPECT_EQ(config.api_base_url, std::string(kBuiltInApiOrigin));
    return;
  }
  if (::geteuid() != 0) GTEST_SKIP() << "a group database of its own takes root";
  TempDir tmp;
  const fs::path data = tmp.path() / "Quorvel";
  arrange(data);
  if (::testing::Test::HasFatalFailure()) return;
  // Without the second entry the folder is the user's alone and its config.json counts.
  auto alone = load_startup_config(tmp.path(), "0.2.12", no_args, env_of({{"QUORVEL_DATA_DIR", data.string()}}));
  if (alone.data_dir_refusal) GTEST_SKIP() << "this user's primary group is shared";
  EXPECT_EQ(alone.api_base_url, "http://127.0.0.1:18081");
  const fs::path group = tmp.path() / "group";
  fs::copy_file("/etc/group", group);
  std::ofstream(group, std::ios::app) << pw->pw_name << "mates:x:" << pw->pw_gid << ":nobody\n";
  ::chmod(group.c_str(), 0644);
  auto rerun = qv::testing::rerun_with_mounts(tmp.path(), "mount --bind " + group.string() + " /etc/group");
  if (!rerun) GTEST_SKIP() << rerun.error();
  EXPECT_EQ(*rerun, 0) << "the folder's config.json was read (above)";
}

// Without a home the data folder lives in a folder named for the user in the temporary folder:
// users without a home each have their own, and one another user made first is refused.
TEST(StartupConfig, WithoutAHomeTheBaseFolderIsTheUsersOwnInTheTemporaryFolder) {
  const fs::path base = startup_base_folder(env_of({}));
  EXPECT_EQ(base, fs::temp_directory_path() / ("quorvel-" + std::to_string(::geteuid())));
  EXPECT_EQ(startup_base_folder(env_of({{"HOME", "/home/player"}})), fs::path("/home/player/.local/share"));

  if (::geteuid() != 0) GTEST_SKIP() << "the folder of another user takes root";
  TempDir tmp;
  // As uid 65534 leaves it: the base folder, made first, open to all, with a config.json.
  const fs::path theirs = tmp.path() / "quorvel-1000";
  config_json(theirs / "Quorvel", "{\"apiUrl\": \"http://127.0.0.1:18080\"}");
  for (const auto& p : {theirs, theirs / "Quorvel", theirs / "Quorvel" / "config.json"}) {
    ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
  }
  const std::vector<std::string> args{"/usr/bin/quorvel"};
  auto config = load_startup_config(theirs, "0.2.12", args, env_of({}));
  ASSERT_TRUE(config.data_dir_refusal);
  EXPECT_NE(config.data_dir_refusal->find((theirs / "Quorvel").string() + " belongs to another user"), std::string::npos)
      << *config.data_dir_refusal;
  EXPECT_EQ(config.api_base_url, std::string(kBuiltInApiOrigin));
}

TEST(StartupConfig, AcceptsApiAddresses) {
  struct Case {
    std::string_view text;
    std::optional<std::string> accepted;
  } cases[] = {
      {"  https://api.example.com/v1//  ", "https://api.example.com/v1"},
      {"https://api.example.com/#frag", "https://api.example.com/#frag"},
      {"http://localhost:8787", "http://localhost:8787"},
      {"http://[::1]:8787/api/", "http://[::1]:8787/api"},
      {"http://10.0.0.2:8787", "http://10.0.0.2:8787"},  // taken; the web clients refuse to send to it
      {"ftp://api.example.com", std::nullopt},
      {"https://api.example.com/?", std::nullopt},
      {"api.example.com", std::nullopt},
      {"quorvel://api", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_api_url(c.text), c.accepted) << c.text;
}

TEST(StartupConfig, ChannelFollowsThePreRelease) {
  EXPECT_EQ(channel_from_version("0.2.12"), BuildChannel::stable);
  EXPECT_EQ(channel_from_version("0.3.0-beta.2"), BuildChannel::beta);
  EXPECT_EQ(channel_from_version("0.3.0-nightly.7"), BuildChannel::nightly);
  EXPECT_EQ(channel_from_version("0.3.0-rc.1"), BuildChannel::stable);
  EXPECT_EQ(channel_from_version("1.0.0+nightly"), BuildChannel::stable);
  EXPECT_EQ(channel_from_version("nightly"), BuildChannel::stable);
  EXPECT_EQ(channel_text(BuildChannel::nightly), "nightly");
}

}  // namespace
}  // namespace qv::shell_core
