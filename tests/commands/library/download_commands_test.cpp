// The download queue commands over the real backend and its download manager (see
// update_commands_fixture.hpp): the list in creation order, pausing, cancelling, and resuming in
// place or by a new install job.
#include "update_commands_fixture.hpp"

#include <thread>

#include "qv/platform/time.hpp"

namespace qv::commands::update_test {
namespace {

constexpr std::string_view kSignInFirst = R"(err {"code":"NOT_SIGNED_IN","message":"Sign in to Quorvel to do this."})";

platform::TimePoint download_time(std::string_view text) { return *platform::parse_rfc3339(text); }

// The server holds the file back until it is released.
net::testing::Fault held() {
  net::testing::Fault fault;
  fault.hold = true;
  return fault;
}

class DownloadCommands : public UpdateCommandsTest {
 protected:
  // A saved download of "ab/cd" 1.0.0 whose file is `file` on the file server (published there
  // when `bytes` are given).
  net::PersistedDownload saved(std::string id, core_types::DownloadState state, std::string_view created,
                               const std::string& file, const std::string& bytes = "0123456789") {
    downloads.server.put(file, bytes);
    net::PersistedDownload d;
    d.entry.id = std::move(id);
    d.entry.mod_ref = store::test::ref("ab/cd");
    d.entry.name = "Mod ab/cd";
    d.entry.version = *platform::Version::parse("1.0.0");
    d.entry.version_id = "cd-1";
    d.entry.size_bytes = bytes.size();
    d.entry.state = state;
    d.entry.created_at = download_time(created);
    d.request.url = core_types::SecretText(downloads.server.url(file));
    d.request.file_name = file;
    d.request.sha256 = net::testing::sha256_of(bytes);
    d.request.size = bytes.size();
    d.request.expires_at = platform::now() + 1h;
    d.download_path = downloads.downloads() / file;
    return d;
  }
  void save(const net::PersistedDownload& d) { downloads.store()->save(d); }
  // The state name of the listed download, "<absent>" when it is not listed.
  std::string state_of(const std::string& id) {
    for (const auto& entry : queue->list()) {
      if (entry.id == id) return std::string(core_types::download_state_text(entry.state));
    }
    return "<absent>";
  }
};

TEST_F(DownloadCommands, TheListComesInCreationOrderWithEveryMember) {
  auto paused = saved("a-0", core_types::DownloadState::Paused, "2025-03-08T17:59:59.250Z", "a.qorv");
  paused.entry.received_bytes = 4;
  save(paused);
  auto failed = saved("b-2", core_types::DownloadState::Failed, "2025-03-08T18:00:00Z", "b.qorv");
  failed.entry.error = "the server refused";
  failed.entry.thumbnail_url = "https://img.test/b.png";
  save(failed);
  auto done = saved("B-1", core_types::DownloadState::Done, "2025-03-08T18:00:00Z", "c.qorv");
  done.entry.version = *platform::Version::parse("1.2.0-beta.1+build.5");
  done.entry.received_bytes = 10;
  save(done);
  wire();
  sign_in();

  // A new download 100 ns past the second, held by the server, then paused.
  downloads.server.always("d.qorv", held());
  downloads.clock->set(download_time("2025-03-08T18:00:01Z") + std::chrono::nanoseconds(100));
  auto request = downloads.request("d.qorv", "abcdefgh");
  request.mod_ref = store::test::ref("ab/cd");
  const std::string fresh = queue->enqueue(request).value();
  EXPECT_EQ(call("download_pause", fmt::format(R"({{"id":"{}"}})", fresh)), "ok null");
  // The file is let go only once the pause took effect: released earlier, a slow machine could
  // finish the transfer first.
  ASSERT_TRUE(net::testing::eventually([&] { return state_of(fresh) == "paused"; }));
  downloads.server.release();

  EXPECT_EQ(call("downloads_list"),
            "ok "
            R"([{"id":"a-0","ref":"ab/cd","name":"Mod ab/cd","version":"1.0.0","thumbnailUrl":null,"sizeBytes":10,)"
            R"("receivedBytes":4,"state":"paused","speedBps":null,"error":null,"createdAt":"2025-03-08T17:59:59.250Z"},)"
            R"({"id":"B-1","ref":"ab/cd","name":"Mod ab/cd","version":"1.2.0-beta.1+build.5","thumbnailUrl":null,)"
            R"("sizeBytes":10,"receivedBytes":10,"state":"done","speedBps":null,"error":null,)"
            R"("createdAt":"2025-03-08T18:00:00Z"},)"
            R"({"id":"b-2","ref":"ab/cd","name":"Mod ab/cd","version":"1.0.0","thumbnailUrl":"https://img.test/b.png",)"
            R"("sizeBytes":10,"receivedBytes":0,"state":"failed","speedBps":null,"error":"the server refused",)"
            R"("createdAt":"2025-03-08T18:00:00Z"},)" +
                fmt::format(R"({{"id":"{}","ref":"ab/cd","name":"Mod d.qorv","version":"1.0.0","thumbnailUrl":null,)"
                            R"("sizeBytes":8,"receivedBytes":0,"state":"paused","speedBps":null,"error":null,)"
                            R"("createdAt":"2025-03-08T18:00:01.000000100Z"}}])",
                            fresh));

  struct Case {
    std::string command;
    std::string id;
    std::string answer;
  };
  const std::vector<Case> cases{
      {"download_pause", "B-1", R"(err {"code":"CONFLICT","message":"a Done download can't be paused"})"},
      {"download_pause", "b-2", R"(err {"code":"CONFLICT","message":"a Failed download can't be paused"})"},
      {"download_pause", "a-0", "ok null"},
      {"download_pause", "zz", R"(err {"code":"NOT_FOUND","message":"download `zz` was not found."})"},
      {"download_cancel", "zz", R"(err {"code":"NOT_FOUND","message":"download `zz` was not found."})"},
      {"download_cancel", "B-1", "ok null"},
      {"download_resume", "zz", R"(err {"code":"NOT_FOUND","message":"This download is no longer in the list."})"},
      {"download_resume", "B-1", R"(err {"code":"CONFLICT","message":"a Done download can't be resumed"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.command, fmt::format(R"({{"id":"{}"}})", c.id)), c.answer) << c.command << " " << c.id;
  }
  EXPECT_EQ(state_of("B-1"), "done");
  EXPECT_EQ(state_of("a-0"), "paused");

  // Signed out, every command is refused before the download manager is asked.
  secrets = std::make_shared<core_types::MemorySecretStore>();
  wire(std::nullopt, true);
  for (const std::string command : {"download_pause", "download_resume", "download_cancel"}) {
    EXPECT_EQ(call(command, R"({"id":"zz"})"), kSignInFirst) << command;
  }
  EXPECT_EQ(call("downloads_list"), kSignInFirst);
  EXPECT_NE(call("download_pause", "{}").find("id"), std::string::npos);
}

TEST_F(DownloadCommands, CancellingAPausedDownloadEndsItAtOnce) {
  auto paused = saved("a-0", core_types::DownloadState::Paused, "2025-03-08T18:00:00Z", "a.qorv");
  paused.entry.received_bytes = 4;
  save(paused);
  std::filesystem::create_directories(downloads.downloads());
  const auto part = downloads.downloads() / "a.qorv.part";
  std::ofstream(part) << "0123";
  wire();
  sign_in();

  EXPECT_EQ(call("download_cancel", R"({"id":"a-0"})"), "ok null");
  EXPECT_FALSE(std::filesystem::exists(part));
  EXPECT_EQ(state_of("a-0"), "cancelled");
  const auto changed = page.of("downloads://changed");
  ASSERT_FALSE(changed.empty());
  auto items = json::parse(changed.back());
  ASSERT_TRUE(items) << changed.back();
  const json::JsonValue& item = items->as_object()->find("items")->as_array()->at(0);
  EXPECT_EQ(*item.as_object()->find("id"), json::JsonValue("a-0"));
  EXPECT_EQ(*item.as_object()->find("state"), json::JsonValue("cancelled"));
  EXPECT_EQ(*item.as_object()->find("receivedBytes"), json::JsonValue(std::uint64_t{0}));
  EXPECT_EQ(call("download_resume", R"({"id":"a-0"})"),
            R"(err {"code":"CONFLICT","message":"a Cancelled download can't be resumed"})");
}

TEST_F(DownloadCommands, AFailedDownloadNobodyWaitsForIsInstalledAgainByANewJob) {
  auto pkg = publish("cd-1", "ab/cd", "1.0.0");
  set_resolution("ab/cd", fmt::format(R"({{"plan":[{}]}})", item_json("cd-1", "ab/cd", "1.0.0", pkg)));
  auto failed = saved("f-1", core_types::DownloadState::Failed, "2025-03-08T18:00:00Z", "old.qorv");
  failed.entry.error = "stalled";
  save(failed);
  wire();
  sign_in();

  EXPECT_EQ(call("download_resume", R"({"id":"f-1"})"), "ok null");
  ASSERT_TRUE(net::testing::eventually([&] { return !page.of("job://finished").empty(); }));
  const std::string end = page.of("job://finished").front();
  EXPECT_NE(end.find(R"("ok":true)"), std::string::npos) << end;
  EXPECT_TRUE(repo->get_version("i1", "cd-1").value());
  EXPECT_EQ(state_of("f-1"), "<absent>");
  // The page learns of the removal from the list the new job's download brings.
  const auto changed = page.of("downloads://changed");
  ASSERT_FALSE(changed.empty());
  EXPECT_EQ(changed.front().find("f-1"), std::string::npos) << changed.front();
  EXPECT_NE(changed.front().find(R"("ref":"ab/cd")"), std::string::npos) << changed.front();
  EXPECT_EQ(downloads.server.seen("cd-1.qorv").size(), 1u);
  EXPECT_TRUE(downloads.server.seen("old.qorv").empty());
}

TEST_F(DownloadCommands, AFailedDownloadWhoseTransferStillRunsStaysListed) {
  net::DownloadConfig one = downloads.config();
  one.concurrency = 1;
  queue_config = one;
  save(saved("busy", core_types::DownloadState::Queued, "2025-03-08T17:00:00Z", "busy.qorv"));
  downloads.server.always("busy.qorv", held());
  save(saved("f-1", core_types::DownloadState::Failed, "2025-03-08T18:00:00Z", "f.qorv"));
  wire();
  sign_in();
  ASSERT_TRUE(net::testing::eventually([&] { return downloads.server.active() == 1; }));
  // A new transfer of the failed download waits for the one permit; the download is still failed.
  queue->spawn_job("f-1");
  EXPECT_EQ(state_of("f-1"), "failed");

  EXPECT_EQ(call("download_resume", R"({"id":"f-1"})"),
            R"(err {"code":"CONFLICT","message":"pause the download before removing it"})");
  EXPECT_EQ(state_of("f-1"), "failed");
  EXPECT_EQ(call("download_cancel", R"({"id":"busy"})"), "ok null");
  // As above: the held file is let go only after the cancel took effect.
  EXPECT_TRUE(net::testing::eventually([&] { return state_of("busy") == "cancelled"; }));
  downloads.server.release();
  // The permit passes to the failed download's new transfer, which completes; the test ends only
  // after that job, so that no job of the queue is left suspended when the runtime stops.
  EXPECT_TRUE(net::testing::eventually([&] { return state_of("f-1") == "done"; })) << state_of("f-1");
}

TEST_F(DownloadCommands, APausedDownloadResumedTwiceAtOnceGetsOneTransfer) {
  const std::string bytes = net::testing::pattern(40000);
  save(saved("p-1", core_types::DownloadState::Paused, "2025-03-08T18:00:00Z", "p.qorv", bytes));
  wire();
  sign_in();
  // An install waits for the download.
  std::promise<core_types::CoreResult<std::filesystem::path>> waited;
  auto waited_file = waited.get_future();
  std::thread waiter([&] { waited.set_value(queue->wait("p-1", std::make_shared<std::atomic<bool>>(false))); });
  ASSERT_TRUE(net::testing::eventually([&] { return queue->can_resume("p-1"); }));

  auto first = call_async("download_resume", R"({"id":"p-1"})");
  auto second = call_async("download_resume", R"({"id":"p-1"})");
  EXPECT_EQ(first.get(), "ok null");
  EXPECT_EQ(second.get(), "ok null");
  ASSERT_EQ(waited_file.wait_for(10s), std::future_status::ready);
  waiter.join();
  auto file = waited_file.get();
  ASSERT_TRUE(file) << file.error().message();
  EXPECT_EQ(net::testing::read_file(*file), bytes);
  EXPECT_EQ(downloads.server.seen("p.qorv").size(), 1u);
  EXPECT_TRUE(page.of("job://finished").empty());
}

}  // namespace
}  // namespace qv::commands::update_test
