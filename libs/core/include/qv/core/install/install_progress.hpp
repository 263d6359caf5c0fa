#pragma once
// How a long install operation tells its caller where it is: each step is reported before it
// starts as (done, total, text), and the last report has done equal to total and an empty text.

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

namespace qv::core {

class ProgressSink {
 public:
  using Report = std::function<void(std::uint64_t done, std::uint64_t total, std::string_view message)>;

  ProgressSink() = default;  // discards every report
  explicit ProgressSink(Report report) : report_(std::move(report)) {}

  void report(std::uint64_t done, std::uint64_t total, std::string_view message) const {
    if (report_) report_(done, total, message);
  }

 private:
  Report report_;
};

}  // namespace qv::core
