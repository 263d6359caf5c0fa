#pragma once
// A mod reference's state in the library of the current game install, one per reference that the
// UI asks about. JSON: one object tagged by "status" ("notInstalled", "installed",
// "updateAvailable", "pinned") beside the variant's members "version", "latest", "enabled".
// Reading ignores other members (a "latest" beside "pinned" is dropped); writing gives "status"
// first and then the variant's members in that order.

#include <string>
#include <variant>

#include "qv/platform/json/reader.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

struct NotInstalled {
  friend bool operator==(const NotInstalled&, const NotInstalled&) = default;
};
struct Installed {
  std::string version;
  bool enabled = false;
  friend bool operator==(const Installed&, const Installed&) = default;
};
struct UpdateAvailable {
  std::string version;  // installed
  std::string latest;   // the newest version known
  bool enabled = false;
  friend bool operator==(const UpdateAvailable&, const UpdateAvailable&) = default;
};
struct Pinned {
  std::string version;
  bool enabled = false;
  friend bool operator==(const Pinned&, const Pinned&) = default;
};

using LibraryStatus = std::variant<NotInstalled, Installed, UpdateAvailable, Pinned>;

json::Status read_library_status(json::Reader& reader, LibraryStatus& out);
json::Result<LibraryStatus> library_status_from_json(const json::JsonValue& value);
// Appends the compact object.
void write_library_status(const LibraryStatus& status, std::string& out);

}  // namespace qv::backend
