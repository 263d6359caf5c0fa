#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "qv/net/client/event_stream.hpp"
#include "qv/net/downloads/throttled_body.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/http/http_client.hpp"

namespace qv::net {
namespace {

using namespace std::chrono_literals;

std::vector<StreamEvent> feed_all(std::vector<std::string_view> chunks) {
  EventStreamParser parser;
  std::vector<StreamEvent> out;
  for (auto chunk : chunks) {
    for (auto& e : parser.feed(chunk)) out.push_back(std::move(e));
  }
  return out;
}

TEST(EventStream, LinesFieldsAndEvents) {
  struct Case {
    std::vector<std::string_view> chunks;
    std::vector<StreamEvent> events;
  };
  const std::vector<Case> cases{
      {{"data: a\ndata: b\n\n"}, {{"message", "a\nb"}}},
      {{"data: a\r\ndata: b\r\n\r\n"}, {{"message", "a\nb"}}},
      {{"event: status\ndata: x\n\ndata: y\n\n"}, {{"status", "x"}, {"message", "y"}}},
      {{"data:x\ndata:  y\n\n"}, {{"message", "x\n y"}}},
      {{"id: 1\nretry: 5\n: comment data: z\ndata: q\n\n"}, {{"message", "q"}}},
      {{"event: lost\n\ndata: after\n\n"}, {{"message", "after"}}},
      {{"event:\ndata\n\n"}, {{"", ""}}},
      {{"da", "ta: sp", "lit\n", "\n"}, {{"message", "split"}}},
      {{"data: a\rb\n\n"}, {{"message", "a\rb"}}},
      {{"Data: no\n\n", "data: unfinished\n"}, {}},
      {{"data: \xff\n\n"}, {{"message", "\xef\xbf\xbd"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(feed_all(c.chunks), c.events) << c.chunks.front();
  }
}

TEST(EventStream, AnOverlongLineIsDroppedAndParsingGoesOn) {
  EventStreamParser parser;
  const std::string piece(64 * 1024, 'x');
  EXPECT_TRUE(parser.feed("data: ").empty());
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(parser.feed(piece).empty());  // 1.25 MiB without a line feed
  // The tail of the long line forms a line of its own ("xx…" is no field), then events go on.
  auto events = parser.feed("tail\ndata: ok\n\n");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].data, "ok");
}

TEST(EventStream, EventsComeOutWholeWhateverThePieces) {
  const std::string stream =
      ": keep-alive\r\n"
      "event: status\r\n"
      "data: {\"a\":\r\n"
      "data:1}\n"
      "id: 7\n"
      "\n"
      "data\n"
      "data: second\n"
      "\n"
      "event: lonely\n"
      "\n"
      "event: end\n"
      "data: caf\xc3\xa9 \xff\n"
      "\n";
  const std::vector<StreamEvent> expected = {
      {"status", "{\"a\":\n1}"}, {"message", "\nsecond"}, {"end", "caf\xc3\xa9 \xef\xbf\xbd"}};
  for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{7}, stream.size()}) {
    EventStreamParser parser;
    std::vector<StreamEvent> seen;
    for (std::size_t at = 0; at < stream.size(); at += step) {
      auto events = parser.feed(std::string_view(stream).substr(at, step));
      seen.insert(seen.end(), events.begin(), events.end());
    }
    EXPECT_EQ(seen, expected) << "pieces of " << step;
  }
}

TEST(EventStream, LargeEventsPassWhole) {
  // A line that ends within the chunk that passes the bound is a line like any other, and one
  // event may gather data lines beyond 1 MiB.
  EventStreamParser parser;
  const std::string big(1'200'000, 'x');
  auto one = parser.feed("data: " + big + "\n\n");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].data, big);
  std::string lines;
  for (int i = 0; i < 1100; ++i) lines += "data: " + std::string(1000, 'y') + "\n";
  EXPECT_TRUE(parser.feed(lines).empty());
  auto many = parser.feed("\n");
  ASSERT_EQ(many.size(), 1u);
  EXPECT_EQ(many[0].data.size(), 1100u * 1000u + 1099u);
}

TEST(EventStream, ManyDataLinesPastTheLineBoundStillMakeOneEvent) {
  // Only an unfinished line is bounded: data lines that together pass it, fed in several chunks,
  // make one event when the empty line comes, and the next event reads as usual.
  EventStreamParser parser;
  std::string lines;
  for (int i = 0; i < 1024; ++i) lines += "data: " + std::string(1018, 'z') + "\n";  // 1 MiB of lines
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(parser.feed(lines).empty());
  auto events = parser.feed("\nevent: status\ndata: {}\n\n");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, "message");
  EXPECT_EQ(events[0].data.size(), 3u * 1024u * 1018u + (3u * 1024u - 1u));
  EXPECT_EQ(events[0].data.find_first_not_of("z\n"), std::string::npos);
  EXPECT_EQ(events[1], (StreamEvent{"status", "{}"}));
}

class CountingLimiter final : public PacingLimiter {
 public:
  explicit CountingLimiter(std::chrono::nanoseconds wait) : wait_(wait) {}
  std::chrono::nanoseconds delay_for(std::size_t bytes) override {
    booked.push_back(bytes);
    if (booked.size() == 1) first_booking.set_value();
    return wait_;
  }
  std::vector<std::size_t> booked;
  std::promise<void> first_booking;

 private:
  std::chrono::nanoseconds wait_;
};

TEST(ThrottledBody, ChunksOfAtMost64KiBPacedByTheLimiter) {
  auto buffer = std::make_shared<const std::string>(200'000, 'b');
  auto limiter = std::make_shared<CountingLimiter>(1ms);
  ThrottledBody body(buffer, limiter);
  std::vector<std::size_t> sizes;
  while (auto chunk = body.next_blocking()) {
    EXPECT_GE(chunk->data(), buffer->data());  // a view into the buffer, not a copy
    EXPECT_LE(chunk->data() + chunk->size(), buffer->data() + buffer->size());
    sizes.push_back(chunk->size());
  }
  const std::vector<std::size_t> expected{65'536, 65'536, 65'536, 3'392};
  EXPECT_EQ(sizes, expected);
  EXPECT_EQ(limiter->booked, expected);

  ThrottledBody empty(std::make_shared<const std::string>(), nullptr);
  EXPECT_FALSE(empty.next_blocking());

  // As a streaming body for the HTTP client: every byte arrives, in order.
  auto text = std::make_shared<const std::string>([] {
    std::string s;
    for (int i = 0; i < 70'000; ++i) s.push_back(static_cast<char>('a' + i % 26));
    return s;
  }());
  ThrottledBody streamed(text, nullptr);
  auto source = streamed.body_source();
  std::string got;
  char buf[16'384];
  while (auto n = source(std::span<char>(buf, sizeof buf))) got.append(buf, n);
  EXPECT_EQ(got, *text);
}

TEST(ThrottledBody, AnInterruptedTransferGetsNoMoreChunksAndItsWaitEndsAtOnce) {
  auto buffer = std::make_shared<const std::string>(100'000, 'b');
  // Far longer than the stop takes: a wait that is not cut short ends with a chunk.
  auto limiter = std::make_shared<CountingLimiter>(10s);
  auto interrupter = std::make_shared<platform::http::TransferInterrupter>();
  ThrottledBody body(buffer, limiter, interrupter);
  // The stop comes once the first chunk is booked, while its wait runs (a stop before the first
  // call would let that call book nothing).
  std::thread stopper([interrupter, booked = limiter->first_booking.get_future()] {
    booked.wait_for(10s);  // bounded: a call that books nothing must not hang the test
    std::this_thread::sleep_for(20ms);
    interrupter->interrupt();
  });
  EXPECT_FALSE(body.next_blocking());
  stopper.join();
  EXPECT_FALSE(body.next_blocking());
  EXPECT_EQ(limiter->booked.size(), 1u);  // the second call books nothing
}

}  // namespace
}  // namespace qv::net
