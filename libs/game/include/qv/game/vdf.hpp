#pragma once
// Parser for Valve's KeyValues text ("VDF"): libraryfolders.vdf and appmanifest_<id>.acf.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace qv::game {

struct VdfEntry;

// A VDF value: either a text or an ordered object whose keys keep their case and may repeat.
class VdfValue {
public:
    VdfValue();
    static VdfValue make_text(std::string text);
    static VdfValue make_object(std::vector<VdfEntry> entries);

    bool is_text() const { return !is_object_; }
    bool is_object() const { return is_object_; }
    const std::string& text() const { return text_; }
    const std::vector<VdfEntry>& entries() const { return entries_; }
    std::vector<VdfEntry>& entries() { return entries_; }

    // First entry whose key equals `key` with ASCII letter case ignored; null when there is none
    // or this value is a text.
    const VdfValue* find(std::string_view key) const;

private:
    bool is_object_;
    std::string text_;
    std::vector<VdfEntry> entries_;
};

struct VdfEntry {
    std::string key;
    VdfValue value;
};

struct VdfError {
    std::string message;  // one of the fixed parser messages
    std::size_t offset = 0;  // byte offset, counted after a skipped byte-order mark
    std::string text() const;  // "invalid VDF at byte {}: {}"
};

// Defined here, where VdfEntry is complete: the default constructor makes the entry list.
inline VdfValue::VdfValue() : is_object_(true) {}

// Parses a whole VDF document into its implicit root object.
std::expected<VdfValue, VdfError> parse_vdf(std::string_view bytes);

}  // namespace qv::game
