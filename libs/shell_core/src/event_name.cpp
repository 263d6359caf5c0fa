#include "qv/shell_core/event_name.hpp"

namespace qv::shell_core {

std::expected<void, std::string> check_event_name(std::string_view name) {
  for (char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '/' || c == ':' || c == '_';
    if (!allowed) {
      return std::unexpected("only alphanumeric, '-', '/', ':', '_' permitted for event names: " + std::string(name));
    }
  }
  return {};
}

}  // namespace qv::shell_core
