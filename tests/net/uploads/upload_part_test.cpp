// Sending one part: retries with back-off, the token renewal, refusals and a short file.
#include "upload_fixture.hpp"

#include <gtest/gtest.h>

#include "qv/net/uploads/upload_part.hpp"
#include "qv/platform/log.hpp"

namespace qv::net::testing {
namespace {

class PartUpload : public ::testing::Test {
 protected:
  PartJob job(std::uint32_t n, std::uint64_t offset, std::uint64_t length, std::string id = "up-1") {
    return PartJob{UploadConfig{}, std::move(id), file_, h_.client(), nullptr, h_.timer, offset, length, n, nullptr};
  }
  std::expected<PartDone, std::string> send(PartJob j) { return platform::run_sync(runtime_, upload_part(std::move(j))); }

  // Declared before the harness so that it outlives it: the harness stops its own runtime first,
  // and a send still finishing on the harness's blocking pool hands its answer to this runtime.
  platform::Runtime runtime_{1, 2};
  UploadHarness h_;
  std::filesystem::path file_ = h_.file("pkg.zip", 40);
};

TEST_F(PartUpload, TransportFailuresAreRetriedWithDoublingWaits) {
  using K = PartFault::Kind;
  h_.server.part_faults(2, {{K::Drop}, {K::Drop}, {K::Drop}, {K::Drop}});
  platform::LogCapture logs;
  auto done = send(job(2, 4, 4));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(*done, (PartDone{"e2", 2, 4}));
  EXPECT_EQ(h_.timer->delays(), (std::vector<std::chrono::nanoseconds>{1s, 2s, 4s, 8s}));
  int retries = 0;
  for (const auto& r : logs.records()) {
    if (r.message != "retrying upload part") continue;
    ++retries;
    EXPECT_EQ(*r.field("attempt"), std::to_string(retries));
    EXPECT_EQ(*r.field("part"), "2");
  }
  EXPECT_EQ(retries, 4);
  EXPECT_EQ(h_.server.parts().size(), 5u);
}

TEST_F(PartUpload, FailuresThatEndThePart) {
  using K = PartFault::Kind;
  struct Case {
    const char* name;
    std::vector<PartFault> faults;
    std::string text_prefix;
    std::size_t requests;
  };
  const std::vector<Case> cases{
      {"five transport failures", {{K::Drop}, {K::Drop}, {K::Drop}, {K::Drop}, {K::Drop}}, "part 1: network unreachable: ",
       5},
      {"503 five times", {{K::Status, 503}, {K::Status, 503}, {K::Status, 503}, {K::Status, 503}, {K::Status, 503}},
       "part 1: refused (503)", 5},
      {"404 at once", {{K::Status, 404}}, "part 1: refused (404)", 1},
      {"409 at once", {{K::Status, 409}}, "part 1: refused (409)", 1},
      {"another part acknowledged", {{K::AckOther, 7}}, "server acknowledged part 7 for part 1", 1},
      {"text after the acknowledgement", {{K::Trailing}}, "part 1: unexpected response from http", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UploadHarness h;
    h.server.part_faults(1, c.faults);
    auto file = h.file("pkg.zip", 40);
    PartJob j{UploadConfig{}, "up-1", file, h.client(), nullptr, h.timer, 0, 4, 1, nullptr};
    auto done = platform::run_sync(runtime_, upload_part(std::move(j)));
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().substr(0, c.text_prefix.size()), c.text_prefix) << done.error();
    EXPECT_EQ(h.server.parts().size(), c.requests);
  }
}

TEST_F(PartUpload, A401IsAnsweredWithOneRenewalInTheSameAttempt) {
  h_.server.part_faults(1, {{PartFault::Kind::Status, 401}});
  auto done = send(job(1, 0, 4));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(h_.tokens->renewals.load(), 1);
  EXPECT_TRUE(h_.timer->delays().empty());
  auto seen = h_.server.parts();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].authorization, "Bearer tok-1");
  EXPECT_EQ(seen[1].authorization, "Bearer tok-2");
  EXPECT_EQ(seen[1].bytes, 4u);

  // A second 401 in the same attempt is final; no renewal: not signed in.
  h_.server.part_faults(1, {{PartFault::Kind::Status, 401}, {PartFault::Kind::Status, 401}});
  auto refused = send(job(1, 0, 4));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "part 1: refused (401)");
  h_.tokens->refuse_renewal = true;
  h_.server.part_faults(1, {{PartFault::Kind::Status, 401}});
  auto signed_out = send(job(1, 0, 4));
  EXPECT_EQ(signed_out.error(), "part 1: not signed in");
  h_.tokens->signed_out = true;
  const auto before = h_.server.parts().size();
  EXPECT_EQ(send(job(3, 8, 4)).error(), "part 3: not signed in");
  EXPECT_EQ(h_.server.parts().size(), before);
}

TEST_F(PartUpload, AShortFileFailsAtOnceWithoutARequest) {
  std::filesystem::resize_file(file_, 30);
  auto done = send(job(8, 28, 4));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "reading " + file_.string() + ": early eof");
  EXPECT_TRUE(h_.server.parts().empty());
  EXPECT_TRUE(h_.timer->delays().empty());
}

TEST_F(PartUpload, TheUploadIdIsEncodedIntoThePathAndTheBytesAreThePart) {
  auto done = send(job(3, 8, 4, "a/b+c d"));
  ASSERT_TRUE(done) << done.error();
  auto seen = h_.server.parts();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/v1/uploads/a%2Fb%2Bc%20d/parts/3");
  EXPECT_EQ(seen[0].bytes, 4u);
  EXPECT_EQ(seen[0].content_type, "application/octet-stream");
  EXPECT_EQ(seen[0].content_length, "4");
}

}  // namespace
}  // namespace qv::net::testing
