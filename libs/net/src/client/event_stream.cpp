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
    if (!data_lines_.empty()) {
      StreamEvent event;
      event.event = event_name_.value_or("message");
      for (std::size_t i = 0; i < data_lines_.size(); ++i) {
        if (i) event.data.push_back('\n');
        event.data += data_lines_[i];
      }
      out.push_back(std::move(event));
    }
    data_lines_.clear();
    data_bytes_ = 0;
    event_dropped_ = false;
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
    if (event_dropped_) return;
    // An event is held whole until its empty line; one that grows past the bound is dropped.
    data_bytes_ += value.size() + (data_lines_.empty() ? 0 : 1);
    if (data_bytes_ > kMaxEventBytes) {
      std::vector<std::string>().swap(data_lines_);
      event_dropped_ = true;
      return;
    }
    data_lines_.push_back(platform::utf8_lossy(value));
  }
}

}  // namespace qv::net
