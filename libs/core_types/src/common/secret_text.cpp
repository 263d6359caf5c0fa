#include "qv/core_types/common/secret_text.hpp"

#include <fmt/format.h>

#include <ostream>

namespace qv::core_types {

std::ostream& operator<<(std::ostream& out, const SecretText&) { return out << kRedacted; }

json::Status read_json(json::Reader& r, SecretText& out) {
  auto text = r.read_string();
  if (!text) return std::unexpected(std::move(text.error()));
  out = SecretText(std::move(*text));
  return {};
}

}  // namespace qv::core_types

fmt::format_context::iterator fmt::formatter<qv::core_types::SecretText>::format(
    const qv::core_types::SecretText&, fmt::format_context& ctx) const {
  return fmt::formatter<std::string_view>::format(qv::core_types::kRedacted, ctx);
}
