#include "qv/net/event_stream_decoder.hpp"

#include "qv/platform/unicode.hpp"

namespace qv::net {

namespace {

constexpr std::string_view kTooLarge = "event stream data above 1 MiB";

}  // namespace

std::expected<std::vector<ServerEvent>, std::string> EventStreamDecoder::feed(std::string_view bytes) {
  if (failed_) return std::unexpected(std::string(kTooLarge));
  buffer_.append(bytes);
  std::vector<ServerEvent> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = buffer_.find('\n', start);
    if (end == std::string::npos) break;
    std::string_view line(buffer_.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    take_line(line, out);
    start = end + 1;
    if (data_bytes_ > kLimit) break;
  }
  buffer_.erase(0, start);
  if (buffer_.size() > kLimit || data_bytes_ > kLimit) {
    failed_ = true;
    buffer_.clear();
    data_.clear();
    return std::unexpected(std::string(kTooLarge));
  }
  return out;
}

void EventStreamDecoder::take_line(std::string_view raw, std::vector<ServerEvent>& out) {
  if (raw.empty()) {
    if (!data_.empty()) {
      ServerEvent event{name_.value_or("message"), {}};
      for (std::size_t i = 0; i < data_.size(); ++i) {
        if (i > 0) event.data += '\n';
        event.data += data_[i];
      }
      out.push_back(std::move(event));
    }
    name_.reset();
    data_.clear();
    data_bytes_ = 0;
    return;
  }
  if (raw.front() == ':') return;  // a comment
  const std::string line = platform::utf8_lossy(raw);
  const std::size_t colon = line.find(':');
  const std::string_view field = std::string_view(line).substr(0, colon);
  std::string_view value;
  if (colon != std::string::npos) {
    value = std::string_view(line).substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  }
  if (field == "event") {
    name_ = std::string(value);
  } else if (field == "data") {
    data_bytes_ += value.size() + 1;
    data_.emplace_back(value);
  }
}

}  // namespace qv::net
