// libFuzzer target for the readers of the deploy journals (deployed.json, pending.json and the
// staging sidecar): any text gives a record or an error message, never a crash; a record read writes
// back to bytes that read back equal and write again to the same bytes; the journals read through
// the quick reader give what the record reader alone gives, value or error, and what the quick
// reader takes the record reader takes alike; the path checks applied to journals read from disk
// run on whatever was read.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "qv/deploy/journal.hpp"
#include "qv/deploy/journal_read.hpp"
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

// The record as its own encoding reads back: the same, by default.
constexpr auto as_written = [](const auto& read) { return read; };

template <typename Decode, typename Encode, typename AsWritten = decltype(as_written)>
void round_trip(std::string_view text, Decode decode, Encode encode, std::string_view what,
                AsWritten written_form = as_written) {
  auto read = decode(text);
  if (!read) {
    require(!read.error().empty(), what);
    return;
  }
  auto written = encode(*read);
  require(written.has_value(), what);
  auto again = decode(*written);
  require(again.has_value(), what);
  require(*again == written_form(*read), what);
  auto rewritten = encode(*again);
  require(rewritten.has_value() && *rewritten == *written, what);
}

template <typename Decode, typename Quick, typename Generic>
void agree(std::string_view text, Decode decode, Quick quick, Generic generic, std::string_view what) {
  const auto alone = generic(text);
  require(decode(text) == alone, what);
  if (const auto fast = quick(text)) require(alone.has_value() && *alone == *fast, what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const deploy::Path staging = "/staging/root";

  round_trip(
      text, [](std::string_view t) { return deploy::decode_journal(t); },
      [](const deploy::Journal& j) {
        return gathered([](const auto& v, const auto& sink) { return deploy::encode_journal_to(v, sink); }, j);
      },
      "deployed journal round trip");
  round_trip(
      text, [](std::string_view t) { return deploy::decode_pending_deploy(t); },
      [](const deploy::PendingDeploy& p) {
        return gathered([](const auto& v, const auto& sink) { return deploy::encode_pending_deploy_to(v, sink); }, p);
      },
      "pending journal round trip",
      // A format-3 journal that holds its previous files whole is written in the whole form,
      // format 2: only a journal that names deployed.json's files is written as format 3.
      [](deploy::PendingDeploy p) {
        if (p.format_version == 3 && !p.previous_files) p.format_version = 2;
        return p;
      });
  round_trip(
      text, [](std::string_view t) { return deploy::decode_sidecar(t); },
      [](const deploy::Sidecar& s) { return deploy::encode_sidecar(s); }, "sidecar round trip");

  agree(text, deploy::decode_journal, deploy::quick_decode_journal, deploy::decode_journal_generic,
        "deployed journal quick reader");
  agree(text, deploy::decode_pending_deploy, deploy::quick_decode_pending_deploy,
        deploy::decode_pending_deploy_generic, "pending journal quick reader");

  if (auto journal = deploy::decode_journal(text)) (void)deploy::check_journal_paths(*journal, staging);
  if (auto pending = deploy::decode_pending_deploy(text)) (void)deploy::check_pending_paths(*pending, staging);
  return 0;
}
