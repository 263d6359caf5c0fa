#pragma once
// Install-target roots and the case-insensitive target key.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::core_types {

enum class TargetRoot : std::uint8_t { Game = 0, Mods = 1, Scripts = 2, Plugins = 3, Documents = 4, Launcher = 5 };

// "game", "mods", "scripts", "plugins", "documents", "launcher".
std::string_view target_root_name(TargetRoot root);
// The root whose name is exactly `name`.
std::optional<TargetRoot> target_root_from_name(std::string_view name);

// A target path used as a key that ignores letter case: ordered by root, then by the folded text.
class FoldedText {
 public:
  FoldedText(TargetRoot root, std::string text);

  const std::string& text() const { return text_; }
  const std::string& folded() const { return folded_; }
  TargetRoot root() const { return root_; }

  // "{root}:/{text}" with the text as written.
  std::string to_string() const;

  friend bool operator==(const FoldedText& a, const FoldedText& b) {
    return a.root_ == b.root_ && a.folded_ == b.folded_;
  }
  friend std::strong_ordering operator<=>(const FoldedText& a, const FoldedText& b) {
    if (auto c = a.root_ <=> b.root_; c != 0) return c;
    return a.folded_.compare(b.folded_) <=> 0;
  }

 private:
  std::string text_;
  std::string folded_;
  TargetRoot root_;
};

}  // namespace qv::core_types
