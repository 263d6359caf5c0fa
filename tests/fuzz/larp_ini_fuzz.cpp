// libFuzzer target for the launcher's settings files: the standard INI dialect (options.ini,
// settings.ini, controls.ini) and the flat larp-nerr dialect of settings.ini. Any text is read
// without a crash (a refused text gives a message); after changing a set of settings picked from
// the input to values the save accepts, the written text reads back with exactly those changes (white
// space at their ends dropped) and every other setting as it was.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "qv/game/larp_files.hpp"
#include "qv/game/larp_nerr.hpp"
#include "qv/game/larp_schema.hpp"
#include "qv/platform/unicode.hpp"

namespace game = qv::game;
using qv::fuzz::require;

namespace {

struct Schema {
  std::vector<game::Field> standard;  // every field of the standard dialect
  std::vector<game::Field> nerr;      // the settings.ini fields of the larp-nerr variant
};

const Schema& schema() {
  static const Schema s = [] {
    Schema out;
    out.standard = game::larp_fields_for_variant(false);
    for (auto& f : game::larp_fields_for_variant(true)) {
      if (f.file == game::LarpConfigFile::Settings) out.nerr.push_back(std::move(f));
    }
    require(!out.standard.empty() && !out.nerr.empty(), "the embedded schema is empty");
    return out;
  }();
  return s;
}

// Picks settings to change and their new values from the input's bytes: a choice of the field, or
// for free fields a run of the input (kept only when the save would accept it).
game::LarpValues pick_changes(std::string_view input, const std::vector<game::Field>& fields) {
  game::LarpValues out;
  if (input.empty()) return out;
  std::size_t at = 0;
  auto next = [&]() -> unsigned char { return static_cast<unsigned char>(input[at++ % input.size()]); };
  const std::size_t count = next() % 6;
  for (std::size_t i = 0; i < count; ++i) {
    const auto& field = fields[(next() * 256u + next()) % fields.size()];
    std::string value;
    if (!field.choices.empty()) {
      value = field.choices[next() % field.choices.size()];
    } else {
      const std::size_t len = next() % 12;
      for (std::size_t k = 0; k < len; ++k) value.push_back(static_cast<char>(next()));
      if (value.empty() || next() % 2 == 0) value = field.value;
    }
    if (game::check_larp_value(field, value)) out.insert_or_assign(game::larp_setting_name(field), value);
  }
  return out;
}

void check_standard(std::string_view text) {
  auto before = game::parse_larp_ini(text);
  if (!before) {
    require(!before.error().text().empty(), "a refused settings file gives no message");
    return;
  }
  const auto& fields = schema().standard;
  const game::LarpValues changes = pick_changes(text, fields);
  const std::string written = game::write_larp_ini(text, changes, fields);
  auto after = game::parse_larp_ini(written);
  require(after.has_value(), "a written settings file is refused");
  game::LarpValues expected = *before;
  // A value reads back without white space at its ends, as the launcher reads it.
  for (const auto& [name, value] : changes) expected.insert_or_assign(name, std::string(qv::platform::trim(value)));
  require(*after == expected, "a written settings file does not read back with exactly the changes");
  auto unchanged = game::parse_larp_ini(game::write_larp_ini(written, {}, fields));
  require(unchanged.has_value() && *unchanged == *after, "writing no change alters the settings");
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The flat dialect finds a key whatever its letter case, and a rewritten line carries the key in
// lower case: every change reads back under the field's key, every other setting as it was.
void check_nerr(std::string_view text) {
  const auto before = game::read_nerr_settings(text);
  const auto& fields = schema().nerr;
  const game::LarpValues changes = pick_changes(text, fields);
  const auto updates = game::nerr_updates(fields, changes);
  const std::string written = game::write_nerr_settings(text, changes, fields);
  const auto after = game::read_nerr_settings(written);
  for (const auto& [key, value] : updates) {
    auto it = after.find(ascii_lower(key));
    require(it != after.end() && it->second == qv::platform::trim(value), "a written larp-nerr setting does not read back");
  }
  for (const auto& [key, value] : before) {
    if (updates.contains(ascii_lower(key))) continue;
    // The reader keeps a byte-order mark in the first line's key, the writer drops the mark: that
    // one line is the launcher's to read again.
    if (std::string_view(key).starts_with("\xEF\xBB\xBF")) continue;
    auto it = after.find(key);
    require(it != after.end() && it->second == value, "a larp-nerr setting left alone changed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The file reader hands over valid UTF-8 only.
  if (!qv::platform::is_valid_utf8(text)) return 0;
  check_standard(text);
  check_nerr(text);
  return 0;
}
