#include "qv/net/client/event_stream.hpp"

#include "qv/platform/unicode.hpp"

namespace qv::net {

std::vector<StreamEvent> EventStreamParser::feed(std::string_view chunk) {
  std::vector<StreamEvent> out;
  // Lines that end inside this chunk are handled straight from it; only the unfinished rest is
  // kept between calls.
  while (!chunk.empty()) {
    const auto lf = chunk.find('\n');
    if (lf == std::string_view::npos) {
      if (pending_.size() + chunk.size() > kMaxPendingBytes) {
        // An over-long line: drop what was held and this piece of it.
        pending_.clear();
      } else {
        pending_.append(chunk);
      }
      break;
    }
    if (pending_.empty()) {
      line(chunk.substr(0, lf), out);
    } else {
      pending_.append(chunk.substr(0, lf));
      line(pending_, out);
      pending_.clear();
    }
    chunk.remove_prefix(lf + 1);
  }
  return out;
}

void EventStreamParser::line(std::string_view bytes, std::vector<StreamEvent>& out) {
  if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
  if (bytes.empty()) {
    if (has_data_) {
      StreamEvent event;
      event.event = event_name_.value_or("message");
      event.data = std::move(data_);
      out.push_back(std::move(event));
    }
    data_.clear();
    has_data_ = false;
    event_name_.reset();
    return;
  }
  if (bytes.front() == ':') return;
  const auto colon = bytes.find(':');
  std::string_view field = bytes.substr(0, colon);
  std::string_view value;
  if (colon != std::string_view::npos) {
    value = bytes.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  }
  if (field == "event") {
    event_name_ = platform::utf8_lossy(value);
  } else if (field == "data") {
    // The data lines are joined as they come.
    if (has_data_) data_.push_back('\n');
    data_ += platform::utf8_lossy(value);
    has_data_ = true;
  }
}

}  // namespace qv::net
