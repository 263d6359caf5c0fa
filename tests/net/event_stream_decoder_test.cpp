// The server-sent event reader: events split across pieces at any byte, line endings, comments,
// fields, data lines joined with line feeds, and the 1 MiB bound on what it keeps.
#include <gtest/gtest.h>

#include "qv/net/event_stream_decoder.hpp"

namespace qv::net {
namespace {

TEST(EventStreamDecoder, EventsComeOutWholeWhateverThePieces) {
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
  const std::vector<ServerEvent> expected = {
      {"status", "{\"a\":\n1}"}, {"message", "\nsecond"}, {"end", "caf\xc3\xa9 \xef\xbf\xbd"}};
  for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{7}, stream.size()}) {
    EventStreamDecoder decoder;
    std::vector<ServerEvent> seen;
    for (std::size_t at = 0; at < stream.size(); at += step) {
      auto events = decoder.feed(std::string_view(stream).substr(at, step));
      ASSERT_TRUE(events) << events.error();
      seen.insert(seen.end(), events->begin(), events->end());
    }
    EXPECT_EQ(seen, expected) << "pieces of " << step;
  }
}

TEST(EventStreamDecoder, ALineOrAnEventAboveOneMebibyteFailsTheStream) {
  const std::string big(EventStreamDecoder::kLimit, 'x');
  {
    EventStreamDecoder decoder;
    ASSERT_TRUE(decoder.feed("data: " + big.substr(0, 1000)));  // an unfinished line below the bound
    auto failed = decoder.feed(big);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "event stream data above 1 MiB");
    EXPECT_FALSE(decoder.feed("\n\n"));  // spent
  }
  {
    // Many short data lines of one event add up.
    EventStreamDecoder decoder;
    std::string lines;
    for (int i = 0; i < 1100; ++i) lines += "data: " + std::string(1000, 'y') + "\n";
    EXPECT_FALSE(decoder.feed(lines));
  }
  {
    // Within the bound, a large event passes whole.
    EventStreamDecoder decoder;
    auto events = decoder.feed("data: " + big.substr(0, 500'000) + "\n\n");
    ASSERT_TRUE(events);
    ASSERT_EQ(events->size(), 1u);
    EXPECT_EQ((*events)[0].data.size(), 500'000u);
  }
}

}  // namespace
}  // namespace qv::net
