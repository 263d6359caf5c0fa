#pragma once
// Whether the library opened: normally, restored from a snapshot, or not at all (recovery mode).
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qv::backend {

// "damaged", "tooNew", "unavailable", "unsafeDataFolder". The last is the program's own: a data
// folder that other users can change is not opened, and the recovery screen says so instead.
enum class RecoveryReason : std::uint8_t { damaged, too_new, unavailable, unsafe_data_folder };

struct LibraryHealthOk {
  friend bool operator==(const LibraryHealthOk&, const LibraryHealthOk&) = default;
};
struct LibraryHealthRestored {
  std::optional<std::string> backup_at;  // RFC 3339, UTC; none when the snapshot has no time
  friend bool operator==(const LibraryHealthRestored&, const LibraryHealthRestored&) = default;
};
struct LibraryHealthRecovery {
  RecoveryReason reason = RecoveryReason::unavailable;
  std::string message;
  std::uint32_t journals = 0;
  friend bool operator==(const LibraryHealthRecovery&, const LibraryHealthRecovery&) = default;
};

// Tagged by "mode": "ok", "restored", "recovery".
struct LibraryHealth {
  std::variant<LibraryHealthOk, LibraryHealthRestored, LibraryHealthRecovery> mode;
  friend bool operator==(const LibraryHealth&, const LibraryHealth&) = default;
};

}  // namespace qv::backend
