#include "qv/backend/library_records/library_status_step.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <variant>

#include "qv/backend/shared/reshape.hpp"

namespace qv::backend {
namespace {

json::JsonValue library_status_value(const core::LibraryStatus& status) {
  json::Object object;
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, core::library_status::NotInstalled>) {
          object.insert_or_assign("status", "notInstalled");
        } else {
          if constexpr (std::is_same_v<S, core::library_status::Installed>) object.insert_or_assign("status", "installed");
          if constexpr (std::is_same_v<S, core::library_status::UpdateAvailable>) {
            object.insert_or_assign("status", "updateAvailable");
            object.insert_or_assign("latest", s.latest.to_string());
          }
          if constexpr (std::is_same_v<S, core::library_status::Pinned>) object.insert_or_assign("status", "pinned");
          object.insert_or_assign("version", s.version.to_string());
          object.insert_or_assign("enabled", s.enabled);
        }
      },
      status);
  return json::JsonValue(std::move(object));
}

}  // namespace

std::expected<std::pair<std::string, LibraryStatus>, AppError> library_status_to_json(
    const manifest::RefParts& ref, const core::LibraryStatus& status) {
  std::string key = fmt::format("{}/{}", ref.owner, ref.slug);
  auto read = library_status_from_json(library_status_value(status));
  if (!read) return std::unexpected(unexpected_data_shape(read.error()));
  return std::pair{std::move(key), std::move(*read)};
}

void insertion_sort_entries_by_ref(std::vector<LibraryStatusEntry>& entries) {
  // std::string compares its bytes as unsigned values: "ab-c/y" before "ab/x".
  const auto before = [](const LibraryStatusEntry& a, const LibraryStatusEntry& b) { return a.first < b.first; };
  constexpr std::size_t kInsertionMost = 20;
  if (entries.size() > kInsertionMost) {
    std::stable_sort(entries.begin(), entries.end(), before);
    return;
  }
  for (std::size_t i = 1; i < entries.size(); ++i) {
    LibraryStatusEntry moving = std::move(entries[i]);
    std::size_t j = i;
    for (; j > 0 && before(moving, entries[j - 1]); --j) entries[j] = std::move(entries[j - 1]);
    entries[j] = std::move(moving);
  }
}

std::map<std::string, LibraryStatus> gather_status_entries(std::vector<LibraryStatusEntry> entries) {
  insertion_sort_entries_by_ref(entries);
  std::map<std::string, LibraryStatus> answer;
  for (auto& [text, status] : entries) answer.insert_or_assign(answer.end(), std::move(text), std::move(status));
  return answer;
}

}  // namespace qv::backend
