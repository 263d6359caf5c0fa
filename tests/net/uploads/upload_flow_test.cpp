// Uploads from registration to review against the fake upload service: registration checks, the
// part loop, pause, resume and cancel, the status polling and the manager's group operations.
#include <algorithm>

#include <gtest/gtest.h>

#include "qv/net/uploads/upload_flow.hpp"
#include "qv/platform/log.hpp"
#include "upload_fixture.hpp"

namespace qv::net::testing {
namespace {

archive::PackageHashes hashes_of(std::uint64_t size) { return archive::PackageHashes{std::string(64, 'A'), "", size}; }

core_types::CoreResult<std::string> register_file(UploadHarness&, const std::shared_ptr<UploadManager>& m,
                                            const std::filesystem::path& path, UploadRole role = UploadRole::Primary) {
  return prepare_package_upload(m, "v1", path, hashes_of(std::filesystem::file_size(path)), role);
}

// A paused 40-byte upload "up-1" of ten 4-byte parts, resumed with the fake holding every part:
// returns once the first four wait at the service.
std::shared_ptr<UploadManager> resume_with_held_parts(UploadHarness& h) {
  h.saved("up-1", "v1", UploadPhase::Paused, 40);
  h.server.set_upload("up-1", 4, 10);
  h.server.gate_parts(true);
  auto m = h.start();
  EXPECT_TRUE(m->resume("up-1"));
  EXPECT_TRUE(eventually([&] { return h.server.waiting_parts() == 4; }));
  return m;
}

TEST(UploadRegistration, SizeAndTypeLimits) {
  UploadHarness h;
  h.server.set_start_status(409);  // a file that passes the checks is refused by the service
  auto m = h.start();
  struct Case {
    std::string name;
    std::uint64_t size;
    UploadRole role;
    std::optional<std::string> refusal;  // none: the checks pass
  };
  const std::uint64_t gib = 1ull << 30;
  const std::uint64_t mib = 1ull << 20;
  const std::vector<Case> cases{
      {"exact.zip", 8 * gib, UploadRole::Primary, std::nullopt},
      {"over.zip", 8 * gib + 1, UploadRole::Primary, "Packages are limited to 8 GiB; this one is 8.0 GiB."},
      {"nine.qorv", 9'000'000'000, UploadRole::Primary, "Packages are limited to 8 GiB; this one is 8.4 GiB."},
      {"PACKAGE.ZIP", 10, UploadRole::Primary, std::nullopt},
      {"pkg.tar.gz", 10, UploadRole::Primary, "Packages must be .qorv or .zip files."},
      {"package", 10, UploadRole::Primary, "Packages must be .qorv or .zip files."},
      {"extra.pdf", 512 * mib, UploadRole::Optional, std::nullopt},
      {"big.pdf", 512 * mib + 1, UploadRole::Optional, "big.pdf: extra files are limited to 512 MiB."},
      {"README.MD", 10, UploadRole::Optional, std::nullopt},
      {"notes.tar.gz", 10, UploadRole::Optional,
       "notes.tar.gz: extra files must be zip, pdf, txt, md, ini, json, png, jpg, jpeg."},
      {"notes", 10, UploadRole::Optional, "notes: extra files must be zip, pdf, txt, md, ini, json, png, jpg, jpeg."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int starts = h.server.starts();
    auto path = h.sparse(c.name, c.size);
    auto r = register_file(h, m, path, c.role);
    ASSERT_FALSE(r);
    if (c.refusal) {
      EXPECT_TRUE(r.error().is<core_types::error_kind::Validation>());
      EXPECT_EQ(r.error().message(), *c.refusal);
      EXPECT_EQ(h.server.starts(), starts);
    } else {
      EXPECT_TRUE(r.error().is<core_types::error_kind::Platform>()) << r.error().message();
      EXPECT_EQ(h.server.starts(), starts + 1);
    }
    std::filesystem::remove(path);
  }
  EXPECT_TRUE(m->snapshot().empty());
}

TEST(UploadRegistration, TheNameAFileIsUploadedUnder) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"/work/out/mod-1.2.0.qorv", "mod-1.2.0.qorv"},
      {"mod.zip", "mod.zip"},
      // A trailing separator or "." does not make a component of its own.
      {"/work/out/readme.md/", "readme.md"},
      {"/work/out/notes.txt/.", "notes.txt"},
      {"./extra.png", "extra.png"},
      // No last component: a parent step, a bare root, nothing at all.
      {"/work/out/..", "package.qorv"},
      {"/", "package.qorv"},
      {".", "package.qorv"},
      {"", "package.qorv"},
  };
  for (const auto& c : cases) EXPECT_EQ(upload_file_name(c.path), c.name) << c.path;
  // Bytes that are not valid UTF-8 are replaced, not dropped.
  EXPECT_EQ(upload_file_name(std::filesystem::path("/work/pa\xff" "ck.zip")), "pa\uFFFDck.zip");
}

TEST(UploadRegistration, AFileThatChangedSinceHashingIsRefusedBeforeAnythingIsSent) {
  UploadHarness h;
  auto m = h.start();
  auto path = h.file("pkg.zip", 40);
  auto r = prepare_package_upload(m, "v1", path, hashes_of(41), UploadRole::Primary);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<core_types::error_kind::HashMismatch>());
  EXPECT_EQ(r.error().message(), "`pkg.zip` is corrupted: expected 41 bytes, got 40 bytes.");
  EXPECT_EQ(h.server.starts(), 0);
  auto missing = prepare_package_upload(m, "v1", h.root() / "gone.zip", hashes_of(1), UploadRole::Primary);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<core_types::error_kind::NotFound>());
}

TEST(UploadRegistration, AStartThatFailsOfflineLeavesNothing) {
  UploadHarness h;
  h.server.set_start_status(0);
  auto m = h.start();
  auto r = register_file(h, m, h.file("pkg.zip", 40));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<core_types::error_kind::Offline>()) << r.error().message();
  EXPECT_TRUE(m->snapshot().empty());
  EXPECT_TRUE(h.store()->load_all().empty());
  EXPECT_TRUE(h.heard().empty());
}

TEST(UploadFlow, ARegisteredPackageRunsToReview) {
  UploadHarness h;
  h.server.set_upload("up-1", 16, 3);
  auto m = h.start();
  auto id = register_file(h, m, h.file("pkg.zip", 40));
  ASSERT_TRUE(id) << id.error().message();
  EXPECT_EQ(*id, "up-1");
  ASSERT_TRUE(h.reaches("up-1", UploadPhase::Done));
  ASSERT_TRUE(eventually([&] { return !h.heard().empty() && h.heard().back().phase == UploadPhase::Done; }));
  auto heard = h.heard();
  EXPECT_EQ(heard.front(), (UploadProgress{"up-1", "v1", std::nullopt, 0, 40, UploadPhase::Uploading}));
  EXPECT_EQ(heard.back().phase, UploadPhase::Done);
  EXPECT_EQ(heard.back().sent_bytes, 40u);
  EXPECT_EQ(h.server.stored(), (std::set<std::uint32_t>{1, 2, 3}));
  ASSERT_EQ(h.server.completions().size(), 1u);
  EXPECT_EQ(h.server.completions()[0], R"({"parts":[{"n":1,"etag":"e1"},{"n":2,"etag":"e2"},{"n":3,"etag":"e3"}]})");
  EXPECT_EQ(h.server.status_requests(), 1);
  // The last part is the file's rest.
  for (const auto& p : h.server.parts()) EXPECT_EQ(p.bytes, p.n == 3 ? 8u : 16u);
  EXPECT_TRUE(h.store()->load_all().empty());  // a done upload's row is gone
  EXPECT_EQ(m->snapshot().size(), 1u);         // but it stays listed
}

TEST(UploadFlow, PartsGoFourAtATimeLowestFirst) {
  UploadHarness h;
  auto m = resume_with_held_parts(h);
  std::this_thread::sleep_for(20ms);
  auto first = h.server.parts();
  ASSERT_EQ(first.size(), 4u);
  std::set<std::uint32_t> started;
  for (const auto& p : first) started.insert(p.n);
  EXPECT_EQ(started, (std::set<std::uint32_t>{1, 2, 3, 4}));
  // Each finished part makes room for the lowest pending one.
  std::uint32_t expect_next = 5;
  for (std::uint32_t done : {3u, 1u, 4u, 2u, 5u, 6u}) {
    h.server.let_through(done);
    ASSERT_TRUE(eventually([&] { return h.server.parts().size() == expect_next; }));
    EXPECT_EQ(h.server.parts().back().n, expect_next);
    ++expect_next;
  }
  for (std::uint32_t n = 7; n <= 10; ++n) h.server.let_through(n);
  ASSERT_TRUE(h.reaches("up-1", UploadPhase::Done));
  EXPECT_EQ(h.server.parts().size(), 10u);
}

TEST(UploadFlow, WhatTheStartAnswerListsShapesTheRun) {
  struct Case {
    const char* name;
    std::uint32_t part_count;
    std::optional<std::string> received;
    std::string completion;
  };
  const std::vector<Case> cases{
      {"no parts", 0, std::nullopt, R"({"parts":[]})"},
      {"a part listed twice", 1, R"({"n":1,"etag":"old"},{"n":1,"etag":"new"})", R"({"parts":[{"n":1,"etag":"new"}]})"},
      {"a part beyond the end", 1, R"({"n":1,"etag":"a"},{"n":9,"etag":"z"})",
       R"({"parts":[{"n":1,"etag":"a"},{"n":9,"etag":"z"}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UploadHarness h;
    h.server.set_upload("up-1", 64, c.part_count);
    h.server.set_received_override(c.received);
    auto m = h.start();
    auto id = register_file(h, m, h.file("pkg.zip", 40));
    ASSERT_TRUE(id);
    ASSERT_TRUE(h.reaches("up-1", UploadPhase::Done));
    EXPECT_TRUE(h.server.parts().empty());
    ASSERT_EQ(h.server.completions().size(), 1u);
    EXPECT_EQ(h.server.completions()[0], c.completion);
  }
}

TEST(UploadFlow, TheLargestPartCountStartsThePartsAtOnce) {
  // The count is the reply's: the run counts the parts off as it sends them, whatever the count,
  // instead of first listing every number up to it.
  UploadHarness h;
  h.server.set_upload("up-1", 16, 4'294'967'295u);
  h.server.part_faults(4, {{PartFault::Kind::Status, 404}});
  auto m = h.start();
  auto id = register_file(h, m, h.file("pkg.zip", 40));
  ASSERT_TRUE(id) << id.error().message();
  ASSERT_TRUE(h.reaches("up-1", UploadPhase::Failed));
  EXPECT_EQ(m->get("up-1")->error, "part 4: refused (404)");
  EXPECT_TRUE(h.server.completions().empty());
  // Parts go out side by side, so which of the others reached the service before the refusal ended
  // the run varies; each that did carries its share of the file: 16, 16, the rest (8), then nothing.
  std::map<std::uint32_t, std::size_t> sizes;
  for (const auto& p : h.server.parts()) sizes.emplace(p.n, p.bytes);
  ASSERT_TRUE(sizes.contains(4));
  for (const auto& [n, bytes] : sizes) EXPECT_EQ(bytes, n <= 2 ? 16u : n == 3 ? 8u : 0u) << n;
}

TEST(UploadFlow, AStartAnswerForAnotherUploadFailsBeforeAnyPart) {
  UploadHarness h;
  h.saved("up-1", "v1", UploadPhase::Paused);
  h.server.set_upload("up-1", 4, 10);
  h.server.set_answer_upload_id("up-9");
  auto m = h.start();
  platform::LogCapture logs;
  ASSERT_TRUE(m->resume("up-1"));
  ASSERT_TRUE(h.reaches("up-1", UploadPhase::Failed));
  EXPECT_EQ(m->get("up-1")->error, "server switched upload id to up-9");
  EXPECT_TRUE(h.server.parts().empty());
  EXPECT_TRUE(logs.has_message("upload failed"));
}

TEST(UploadFlow, AFailedPartFailsTheUploadAndAShrunkFileIsNotRetried) {
  UploadHarness h;
  h.saved("up-1", "v1", UploadPhase::Paused, 40);
  h.server.set_upload("up-1", 4, 10);
  h.server.part_faults(2, {{PartFault::Kind::Status, 404}});
  auto m = h.start();
  ASSERT_TRUE(m->resume("up-1"));
  ASSERT_TRUE(h.reaches("up-1", UploadPhase::Failed));
  EXPECT_EQ(m->get("up-1")->error, "part 2: refused (404)");
  EXPECT_TRUE(h.server.completions().empty());
  ASSERT_TRUE(h.settled("up-1"));

  // The file shrinks: the parts past its new end fail at once.
  std::filesystem::resize_file(h.root() / "up-1.zip", 30);
  h.server.forget_stored();
  h.timer->clear();
  ASSERT_TRUE(m->resume("up-1"));
  ASSERT_TRUE(h.reaches("up-1", UploadPhase::Failed));
  EXPECT_EQ(m->get("up-1")->error, "reading " + (h.root() / "up-1.zip").string() + ": early eof");
  EXPECT_TRUE(h.timer->delays().empty());
}

TEST(UploadFlow, PauseStopsThePartsAndTheNextRunSendsOnlyWhatIsMissing) {
  UploadHarness h;
  auto m = resume_with_held_parts(h);
  h.server.let_through(1);
  h.server.let_through(2);
  ASSERT_TRUE(eventually([&] { return m->get("up-1")->sent_bytes == 8; }));
  ASSERT_TRUE(eventually([&] { return h.server.waiting_parts() == 4; }));  // parts 3 to 6
  ASSERT_TRUE(m->pause("up-1"));
  ASSERT_TRUE(h.reaches("up-1", UploadPhase::Paused));
  ASSERT_TRUE(h.settled("up-1"));
  EXPECT_EQ(h.server.parts().size(), 6u);
  EXPECT_TRUE(h.server.completions().empty());
  EXPECT_TRUE(h.server.deletes().empty());
  EXPECT_FALSE(m->get("up-1")->error);

  // The service keeps parts 1 and 2 only; the next run sends 3 to 10.
  h.server.gate_parts(false);
  h.server.release_all();
  // Released parts are stored after they stop waiting: what the service keeps is known once all are answered.
  ASSERT_TRUE(eventually([&] { return h.server.parts_in_hand() == 0; }));
  const auto before = h.server.parts().size();
  std::set<std::uint32_t> kept = h.server.stored();
  ASSERT_TRUE(m->resume("up-1"));
  ASSERT_TRUE(h.reaches("up-1", UploadPhase::Done));
  auto seen = h.server.parts();
  std::set<std::uint32_t> resent;
  for (std::size_t i = before; i < seen.size(); ++i) resent.insert(seen[i].n);
  for (std::uint32_t n = 1; n <= 10; ++n) EXPECT_EQ(resent.contains(n), !kept.contains(n)) << n;
  EXPECT_EQ(h.server.starts(), 2);
}

TEST(UploadFlow, CancelBeforeTheStartAnswerDropsTheUpload) {
  UploadHarness h;
  h.saved("up-1", "v1", UploadPhase::Paused);
  h.server.set_upload("up-1", 4, 10);
  h.server.hold_start(true);
  auto m = h.start();
  ASSERT_TRUE(m->resume("up-1"));
  ASSERT_TRUE(eventually([&] { return h.server.starts() == 1; }));
  ASSERT_TRUE(m->cancel("up-1"));
  ASSERT_TRUE(h.reaches("up-1", UploadPhase::Failed));
  EXPECT_EQ(m->get("up-1")->error, "Upload cancelled");
  EXPECT_EQ(h.server.deletes(), (std::vector<std::string>{"/v1/uploads/up-1"}));
  h.server.release_all();
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(h.server.parts().empty());
}

TEST(UploadFlow, CancelWhilePartsRunAbortsAtTheServerAndAFailedAbortIsOnlyAWarning) {
  UploadHarness h;
  h.server.set_delete_status(503);
  platform::LogCapture logs;
  auto m = resume_with_held_parts(h);
  ASSERT_TRUE(m->cancel("up-1"));
  ASSERT_TRUE(h.reaches("up-1", UploadPhase::Failed));
  EXPECT_EQ(m->get("up-1")->error, "Upload cancelled");
  EXPECT_EQ(h.server.deletes().size(), 1u);
  EXPECT_TRUE(logs.has_message("aborting the upload on the server failed"));
  // The row follows once the task has published its outcome.
  ASSERT_TRUE(eventually([&] {
    auto rows = h.store()->load_all();
    return rows.size() == 1 && rows[0].phase == UploadPhase::Failed && rows[0].error == "Upload cancelled";
  }));
}

TEST(UploadFlow, ACancelSendsNoPartThatStillWaitsForTheRateLimit) {
  UploadHarness h;
  h.saved("up-1", "v1", UploadPhase::Paused, 8000);
  h.server.set_upload("up-1", 2000, 4);
  auto config = h.config();
  // A quarter second of credit (500 bytes), then a part a second: the first part's body waits
  // three quarters of a second, the others longer (the test's clock stands still).
  config.bandwidth_limit = 2000;
  auto m = h.start(config);
  ASSERT_TRUE(m->resume("up-1"));
  ASSERT_TRUE(h.reaches("up-1", UploadPhase::Uploading));
  std::this_thread::sleep_for(100ms);  // the parts' requests are under way, their bodies held
  ASSERT_TRUE(m->cancel("up-1"));
  ASSERT_TRUE(h.settled("up-1"));
  EXPECT_EQ(m->get("up-1")->error, "Upload cancelled");
  // Once every part's transfer has ended (each holds the manager's limiter while it runs), nothing
  // of the upload has reached the service.
  const auto& limiter = m->limiter();
  ASSERT_TRUE(eventually([&] { return limiter.use_count() == 1; }));
  EXPECT_TRUE(eventually([&] { return h.server.parts_in_hand() == 0; }));
  EXPECT_TRUE(h.server.parts().empty());
}

TEST(UploadFlow, VersionStatusDecidesTheEnd) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> replies;
    UploadPhase phase;
    std::optional<std::string> error;
    int requests;
  };
  const std::vector<Case> cases{
      {"published", {{200, R"({"id":"v1","status":"published"})"}}, UploadPhase::Done, std::nullopt, 1},
      {"in review", {{200, R"({"id":"v1","status":"in_review"})"}}, UploadPhase::Done, std::nullopt, 1},
      {"rejected with a note",
       {{200, R"({"id":"v1","status":"rejected","review":{"note":"Missing readme"}})"}},
       UploadPhase::Failed, "Missing readme", 1},
      {"rejected, review null", {{200, R"({"id":"v1","status":"rejected","review":null})"}}, UploadPhase::Failed,
       "the version was rejected", 1},
      {"rejected, note not a text", {{200, R"({"id":"v1","status":"rejected","review":{"note":3}})"}},
       UploadPhase::Failed, "the version was rejected", 1},
      {"Rejected is no rejection", {{200, R"({"id":"v1","status":"Rejected"})"}}, UploadPhase::Done, std::nullopt, 1},
      {"rejected, in the positional form",
       {{200, R"(["v1","rejected",[],[],null,{"note":"Bad archive"},"1.0.0"])"}}, UploadPhase::Failed, "Bad archive", 1},
      {"not found", {{404, ""}}, UploadPhase::Failed, "HTTP 404", 1},
      {"processing, then published",
       {{200, R"({"id":"v1","status":"processing"})"}, {503, ""}, {200, R"({"id":"v1","status":"published"})"}},
       UploadPhase::Done, std::nullopt, 3},
      {"unreachable until the deadline", {{0, ""}}, UploadPhase::Processing, std::nullopt, 11},
      {"processing until the deadline", {{200, R"({"id":"v1","status":"processing"})"}}, UploadPhase::Processing,
       std::nullopt, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UploadHarness h;
    h.server.set_upload("up-1", 64, 1);
    h.server.statuses(c.replies);
    auto m = h.start();
    ASSERT_TRUE(register_file(h, m, h.file("pkg.zip", 40)));
    ASSERT_TRUE(h.settled("up-1"));
    EXPECT_EQ(m->get("up-1")->phase, c.phase);
    EXPECT_EQ(m->get("up-1")->error, c.error);
    EXPECT_EQ(h.server.status_requests(), c.requests);
    for (auto d : h.timer->delays()) EXPECT_EQ(d, 3s);
  }
}

TEST(UploadFlow, AStatusAnswerThatDoesNotReadFailsTheUpload) {
  struct Case {
    const char* name;
    std::string body;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"status given twice", R"({"id":"v1","status":"processing","status":"published"})", "duplicate field `status`"},
      {"no status", R"({"id":"v1"})", "missing field `status`"},
      {"steps given twice", R"({"id":"v1","status":"published","steps":[],"steps":[]})", "duplicate field `steps`"},
      {"not a record", "3", "expected struct VersionStatus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UploadHarness h;
    h.server.set_upload("up-1", 64, 1);
    h.server.statuses({{200, c.body}});
    auto m = h.start();
    ASSERT_TRUE(register_file(h, m, h.file("pkg.zip", 40)));
    ASSERT_TRUE(h.settled("up-1"));
    EXPECT_EQ(m->get("up-1")->phase, UploadPhase::Failed);
    const std::string error = m->get("up-1")->error.value_or("");
    EXPECT_NE(error.find("unexpected response from "), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(h.server.status_requests(), 1);
  }
}

TEST(UploadFlow, AnExtraFileEndsDoneWithoutAStatusRequest) {
  UploadHarness h;
  h.server.set_upload("up-1", 64, 1);
  auto m = h.start();
  ASSERT_TRUE(register_file(h, m, h.file("readme.md", 40), UploadRole::Optional));
  ASSERT_TRUE(h.reaches("up-1", UploadPhase::Done));
  EXPECT_EQ(m->get("up-1")->sent_bytes, 40u);
  EXPECT_EQ(h.server.status_requests(), 0);
}

TEST(UploadManager, ResumePauseAndCancelByPhase) {
  UploadHarness h;
  h.saved("up-f", "v1", UploadPhase::Failed);
  h.saved("up-p", "v1", UploadPhase::Paused);
  h.saved("up-r", "v2", UploadPhase::Processing);
  auto m = h.start();
  h.server.hold_start(true);

  // Pause: a paused upload stays, a failed one is refused.
  EXPECT_TRUE(m->pause("up-p"));
  auto refused = m->pause("up-f");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<core_types::error_kind::Conflict>());
  EXPECT_EQ(refused.error().message(), "upload is Failed");
  EXPECT_EQ(m->pause("up-r").error().message(), "upload is Processing");
  EXPECT_EQ(m->pause("up-x").error().message(), "upload `up-x` was not found.");

  // Resume of a processing upload starts nothing.
  EXPECT_TRUE(m->resume("up-r"));
  EXPECT_FALSE(m->task_running("up-r"));

  // Resume of a failed upload: error cleared, row saved as uploading, one call of the listener,
  // a task that asks the service to resume.
  ASSERT_TRUE(m->resume("up-f"));
  auto heard = h.heard();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].phase, UploadPhase::Uploading);
  EXPECT_FALSE(heard[0].error);
  EXPECT_TRUE(m->task_running("up-f"));
  ASSERT_TRUE(eventually([&] { return h.server.starts() == 1; }));
  for (const auto& u : h.store()->load_all()) {
    if (u.upload_id == "up-f") {
      EXPECT_EQ(u.phase, UploadPhase::Uploading);
    }
  }

  // Cancel of a paused upload: one DELETE by its own task, failed, saved, told once.
  h.clear_heard();
  ASSERT_TRUE(m->cancel("up-p"));
  EXPECT_EQ(m->get("up-p")->phase, UploadPhase::Failed);
  EXPECT_EQ(m->get("up-p")->error, "Upload cancelled");
  ASSERT_EQ(h.heard().size(), 1u);
  ASSERT_TRUE(eventually([&] { return h.server.deletes().size() == 1; }));
  EXPECT_EQ(h.server.deletes()[0], "/v1/uploads/up-p");
  // Cancel of a processing upload changes nothing.
  EXPECT_TRUE(m->cancel("up-r"));
  EXPECT_EQ(m->get("up-r")->phase, UploadPhase::Processing);
  // The resumed upload ends before the test does: a task still waiting when the runtime stops
  // would never finish.
  EXPECT_TRUE(m->pause("up-f"));
  h.server.release_all();
  EXPECT_TRUE(h.settled("up-f"));
}

// Closing before the runtime stops: the running task ends as a pause, without a word to the
// service, the stored row keeps the upload for the next start, and no task starts any more.
TEST(UploadManager, CloseStopsTheRunningTasksAsAPauseAndKeepsTheirRows) {
  UploadHarness h;
  h.saved("up-2", "v2", UploadPhase::Failed, 40);
  auto m = resume_with_held_parts(h);
  m->close();
  ASSERT_TRUE(h.reaches("up-1", UploadPhase::Paused));
  ASSERT_TRUE(h.settled("up-1"));
  EXPECT_TRUE(h.server.deletes().empty());
  EXPECT_TRUE(h.server.completions().empty());
  ASSERT_TRUE(eventually([&] {
    auto rows = h.store()->load_all();
    return rows.size() == 2 && std::ranges::all_of(rows, [](const PersistedUpload& r) {
             return r.phase == (r.upload_id == "up-1" ? UploadPhase::Paused : UploadPhase::Failed);
           });
  }));
  const int starts = h.server.starts();
  EXPECT_TRUE(m->resume("up-2"));
  EXPECT_FALSE(m->task_running("up-2"));
  EXPECT_EQ(h.server.starts(), starts);
}

TEST(UploadManager, GroupsAndDiscardingAVersion) {
  UploadHarness h;
  h.saved("up-b", "v1", UploadPhase::Paused);
  h.saved("up-a", "v1", UploadPhase::Paused, 40);
  h.saved("up-c", "v1", UploadPhase::Paused);
  h.saved("up-z", "v2", UploadPhase::Paused);
  h.server.set_upload("up-a", 4, 10);
  h.server.gate_parts(true);
  auto m = h.start();
  EXPECT_EQ(m->ids_for_version("up-c"), (std::vector<std::string>{"up-a", "up-b", "up-c"}));
  EXPECT_TRUE(m->ids_for_version("up-x").empty());

  ASSERT_TRUE(m->resume("up-a"));
  ASSERT_TRUE(eventually([&] { return h.server.waiting_parts() == 4; }));
  h.clear_heard();
  m->discard_version("v1");
  EXPECT_EQ(m->snapshot().size(), 1u);
  EXPECT_FALSE(m->get("up-a"));
  auto rows = h.store()->load_all();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].upload_id, "up-z");
  // The paused ones were published as cancelled before they went; each gets a DELETE.
  // (The running one's task may or may not record its outcome before its entry goes.)
  std::set<std::string> cancelled;
  for (const auto& p : h.heard()) {
    if (p.error == "Upload cancelled") cancelled.insert(p.upload_id);
  }
  EXPECT_TRUE(cancelled.contains("up-b"));
  EXPECT_TRUE(cancelled.contains("up-c"));
  ASSERT_TRUE(eventually([&] { return h.server.deletes().size() == 3; })) << ::testing::PrintToString(h.server.deletes());
  h.server.release_all();
}

TEST(UploadManager, AStaleTaskDoesNotOverwriteTheNewerOne) {
  UploadHarness h;
  h.saved("up-1", "v1", UploadPhase::Paused, 40);
  h.server.set_upload("up-1", 4, 10);
  h.server.hold_start(true);
  auto m = h.start();
  ASSERT_TRUE(m->resume("up-1"));
  ASSERT_TRUE(eventually([&] { return h.server.starts() == 1; }));
  // A second task takes the upload over; the first can no longer be signalled.
  m->start_task("up-1", std::nullopt);
  ASSERT_TRUE(eventually([&] { return h.server.starts() == 2; }));
  h.server.set_answer_upload_id("up-9");  // the old run will fail once its answer comes
  ASSERT_TRUE(m->pause("up-1"));
  ASSERT_TRUE(h.settled("up-1"));
  EXPECT_EQ(m->get("up-1")->phase, UploadPhase::Paused) << m->get("up-1")->error.value_or("");
  // The old run now fails; its outcome is dropped, the unchanged upload published once more.
  const auto heard = h.heard().size();
  h.server.release_all();
  ASSERT_TRUE(eventually([&] { return h.heard().size() > heard; }));
  EXPECT_EQ(m->get("up-1")->phase, UploadPhase::Paused);
  EXPECT_EQ(h.heard().back().phase, UploadPhase::Paused);
}

}  // namespace
}  // namespace qv::net::testing
