// libFuzzer target for the readers of the deploy journals (deployed.json, pending.json and the
// staging sidecar): any text gives a record or an error message, never a crash; a record read writes
// back to bytes that read back equal and write again to the same bytes; the path checks applied to
// journals read from disk run on whatever was read.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "qv/deploy/journal.hpp"
#include "qv/deploy/storage.hpp"

namespace deploy = qv::deploy;
using qv::fuzz::require;

namespace {

// The bytes a piecewise encoder writes, gathered into one text.
template <typename T, typename Encode>
std::expected<std::string, std::string> gathered(Encode encode, const T& value) {
  std::string bytes;
  auto written = encode(value, [&](std::string_view piece) { bytes += piece; });
  if (!written) return std::unexpected(written.error());
  return bytes;
}

template <typename Decode, typename Encode>
void round_trip(std::string_view text, Decode decode, Encode encode, std::string_view what) {
  auto read = decode(text);
  if (!read) {
    require(!read.error().empty(), what);
    return;
  }
  auto written = encode(*read);
  require(written.has_value(), what);
  auto again = decode(*written);
  require(again.has_value(), what);
  require(*again == *read, what);
  auto rewritten = encode(*again);
  require(rewritten.has_value() && *rewritten == *written, what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const deploy::Path staging = "/staging/root";

  round_trip(
      text, [](std::string_view t) { return deploy::decode_journal(t); },
      [](const deploy::Journal& j) {
        return gathered([](const auto& v, const auto& sink) { return deploy::encode_journal(v, sink); }, j);
      },
      "deployed journal round trip");
  round_trip(
      text, [](std::string_view t) { return deploy::decode_pending_deploy(t); },
      [](const deploy::PendingDeploy& p) {
        return gathered([](const auto& v, const auto& sink) { return deploy::encode_pending_deploy(v, sink); }, p);
      },
      "pending journal round trip");
  round_trip(
      text, [](std::string_view t) { return deploy::decode_sidecar(t); },
      [](const deploy::Sidecar& s) { return deploy::encode_sidecar(s); }, "sidecar round trip");

  if (auto journal = deploy::decode_journal(text)) (void)deploy::check_journal_paths(*journal, staging);
  if (auto pending = deploy::decode_pending_deploy(text)) (void)deploy::check_pending_paths(*pending, staging);
  return 0;
}
