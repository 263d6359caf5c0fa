#pragma once
// Texts of the library records shared by the record tests.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend::test {

inline json::JsonValue parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? std::move(*value) : json::JsonValue();
}

using Members = std::vector<std::pair<std::string, std::string>>;

// The 18 required keys of a library mod, values as JSON text.
inline Members required_mod_members() {
  return {{"ref", R"("ab/cd")"},
          {"source", R"("platform")"},
          {"name", R"("Better Roads")"},
          {"summary", R"("Smoother asphalt")"},
          {"categories", R"(["vehicles"])"},
          {"tags", R"(["roads","hd"])"},
          {"kind", R"("asset-pack")"},
          {"version", R"("1.2.0")"},
          {"versionId", R"("v-12")"},
          {"enabled", "true"},
          {"compat", R"("compatible")"},
          {"pinned", "false"},
          {"hasCode", "false"},
          {"author", R"("Ab")"},
          {"sizeBytes", "2048"},
          {"installedAt", R"("2025-03-07T16:00:00Z")"},
          {"updatedAt", R"("2025-03-08T16:00:00.250Z")"},
          {"loadOrder", "3"}};
}

// `members` as an object, `key` replaced by `value` (left out when `value` is empty), `extra`
// appended.
inline std::string object_text(const Members& members, std::string_view key = "", std::string_view value = "",
                               std::string_view extra = "") {
  std::string text = "{";
  for (auto [k, v] : members) {
    if (k == key) {
      if (value.empty()) continue;
      v = value;
    }
    if (text.size() > 1) text += ",";
    text += "\"" + k + "\":" + v;
  }
  if (!extra.empty()) {
    if (text.size() > 1) text += ",";
    text += extra;
  }
  return text + "}";
}

inline std::string mod_text(std::string_view key = "", std::string_view value = "", std::string_view extra = "") {
  return object_text(required_mod_members(), key, value, extra);
}

}  // namespace qv::backend::test
