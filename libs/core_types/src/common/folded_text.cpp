#include "qv/core_types/common/folded_text.hpp"

#include <array>

#include <fmt/format.h>

#include "qv/platform/unicode.hpp"

namespace qv::core_types {

namespace {
constexpr std::array<std::string_view, 6> kRootNames = {"game",      "mods",    "scripts",
                                                        "plugins",   "documents", "launcher"};
}

std::string_view target_root_name(TargetRoot root) {
  return kRootNames.at(static_cast<std::size_t>(root));
}

std::optional<TargetRoot> target_root_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kRootNames.size(); ++i) {
    if (kRootNames[i] == name) return static_cast<TargetRoot>(i);
  }
  return std::nullopt;
}

FoldedText::FoldedText(TargetRoot root, std::string text)
    : text_(std::move(text)), folded_(platform::to_lower(text_)), root_(root) {}

std::string FoldedText::to_string() const {
  return fmt::format("{}:/{}", target_root_name(root_), text_);
}

}  // namespace qv::core_types
