#include "qv/backend/shared/demo_lookups.hpp"

#include <algorithm>

namespace qv::backend {
namespace {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ascii_eq_ignore_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace

void collect_demo_option_values(manifest::OptionValues& stored, const manifest::OptionValues& given) {
  for (const auto& [id, value] : given) stored.insert_or_assign(id, value);
}

bool any_item_with_id(const std::vector<StudioMember>& members, std::string_view handle) {
  return std::ranges::any_of(members, [&](const StudioMember& m) { return m.handle == handle; });
}

std::optional<std::size_t> position_by_optional_id(const std::vector<StudioVersion>& versions,
                                                   std::string_view version) {
  for (std::size_t i = 0; i < versions.size(); ++i) {
    if (versions[i].version && *versions[i].version == version) return i;
  }
  return std::nullopt;
}

bool any_record_with_key(const std::vector<StudioProject>& projects, std::string_view ref) {
  return std::ranges::any_of(projects, [&](const StudioProject& p) { return p.ref == ref; });
}

bool any_name_eq_ignore_case(const std::vector<std::string>& names, std::string_view name) {
  return std::ranges::any_of(names, [&](const std::string& n) { return ascii_eq_ignore_case(n, name); });
}

}  // namespace qv::backend
