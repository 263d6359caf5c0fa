#pragma once
// Reading a server-sent event stream chunk by chunk.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::net {

struct StreamEvent {
  std::string event;  // "message" when the stream named none
  std::string data;   // the data lines joined with "\n"
  bool operator==(const StreamEvent&) const = default;
};

// Lines end at "\n" (one "\r" before it is dropped); a blank line dispatches the event collected
// so far when it has data; "event" and "data" fields are kept, lines starting with ":" and other
// fields are ignored. A partial line longer than 1 MiB is dropped.
class EventStreamParser {
 public:
  static constexpr std::size_t kMaxPendingBytes = 1 << 20;

  // The events that this chunk completes, in stream order.
  std::vector<StreamEvent> feed(std::string_view chunk);

 private:
  void line(std::string_view bytes, std::vector<StreamEvent>& out);

  std::string pending_;
  std::string data_;             // the event's data lines so far, joined with "\n"
  bool has_data_ = false;        // at least one data line came (`data_` may still be empty)
  std::optional<std::string> event_name_;
};

// The name the version status watcher knows the parser by.
using EventStreamDecoder = EventStreamParser;

}  // namespace qv::net
