// libFuzzer target for the Steam KeyValues ("VDF") parser: any input gives a document or an error
// inside the input, never a crash; a parsed document written back in quoted form reads back equal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "qv/game/vdf.hpp"
#include "qv/platform/unicode.hpp"

namespace game = qv::game;
using qv::fuzz::require;

namespace {

void quote(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default: out.push_back(c);
    }
  }
  out.push_back('"');
}

void write_entries(std::string& out, const game::VdfValue& object) {
  for (const auto& e : object.entries()) {
    quote(out, e.key);
    if (e.value.is_text()) {
      out.push_back('\t');
      quote(out, e.value.text());
      out.push_back('\n');
    } else {
      out += "\n{\n";
      write_entries(out, e.value);
      out += "}\n";
    }
  }
}

bool same(const game::VdfValue& a, const game::VdfValue& b) {
  if (a.is_text() != b.is_text()) return false;
  if (a.is_text()) return a.text() == b.text();
  if (a.entries().size() != b.entries().size()) return false;
  for (std::size_t i = 0; i < a.entries().size(); ++i) {
    if (a.entries()[i].key != b.entries()[i].key || !same(a.entries()[i].value, b.entries()[i].value)) return false;
  }
  return true;
}

void check_text(const game::VdfValue& v) {
  if (v.is_text()) {
    require(qv::platform::is_valid_utf8(v.text()), "a value is not valid UTF-8");
    return;
  }
  for (const auto& e : v.entries()) {
    require(qv::platform::is_valid_utf8(e.key), "a key is not valid UTF-8");
    require(v.find(e.key) != nullptr, "a key of an object is not found in it");
    check_text(e.value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = game::parse_vdf(text);
  if (!doc) {
    require(!doc.error().message.empty(), "a refused document gives no message");
    require(doc.error().offset <= text.size(), "an error lies beyond the input");
    return 0;
  }
  require(doc->is_object(), "the root is not an object");
  check_text(*doc);
  std::string written;
  write_entries(written, *doc);
  auto again = game::parse_vdf(written);
  require(again.has_value(), "a written document is refused");
  require(same(*doc, *again), "a written document reads back different");
  return 0;
}
