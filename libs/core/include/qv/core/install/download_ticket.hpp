#pragma once
// A download ticket: the short-lived signed address of one package file with the digests and size
// the file must have.

#include <cstdint>
#include <optional>
#include <string>

#include "qv/core_types/common/digest.hpp"
#include "qv/core_types/common/secret_text.hpp"
#include "qv/platform/time.hpp"

namespace qv::core {

using namespace qv::core_types;

struct DownloadTicketRequest {
  std::string version_id;
  std::optional<std::string> file_id;  // left out of the request when absent
};

struct DownloadTicket {
  SecretText url;  // signed: never logged or shown
  std::string filename;
  Digest sha256{};
  std::optional<Digest> blake3;
  std::uint64_t size_bytes = 0;
  platform::TimePoint expires_at{};
};

}  // namespace qv::core
