#pragma once
// An incremental reader of a server-sent event stream, one per connection: bytes go in as they
// arrive, complete events (a name and the data lines joined with line feeds) come out in order.
// What it keeps is bounded: an unfinished line or an event's data above 1 MiB fails the stream
// instead of growing without end.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::net {

struct ServerEvent {
  std::string name;  // "message" when the event named none
  std::string data;
  bool operator==(const ServerEvent&) const = default;
};

class EventStreamDecoder {
 public:
  static constexpr std::size_t kLimit = 1'048'576;

  // The events the bytes completed, or "event stream data above 1 MiB" once a line or an event's
  // data passes the limit (the decoder is then spent).
  std::expected<std::vector<ServerEvent>, std::string> feed(std::string_view bytes);

 private:
  void take_line(std::string_view line, std::vector<ServerEvent>& out);

  std::string buffer_;
  std::optional<std::string> name_;
  std::vector<std::string> data_;
  std::size_t data_bytes_ = 0;
  bool failed_ = false;
};

}  // namespace qv::net
