// libFuzzer target for the reader of Wine's text registry files. The input is a key (first line),
// a value name (second line) and the file's text (the rest). Any text gives a value or nothing,
// never a crash; a value found is valid UTF-8 without NUL; and a key and value written in the
// file's escaped form read back as written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "detail/wine_registry.hpp"
#include "fuzz_support.hpp"
#include "qv/platform/unicode.hpp"

namespace detail = qv::game::detail;
using qv::fuzz::require;

namespace {

// A value or value name in the escaped form of the file's quoted strings.
std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\0': out += "\\000"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// A key name: a backslash takes the next character as it is, and the name ends at "]".
std::string escaped_key(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == ']') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

void check_found(const std::optional<detail::RegValue>& value) {
  if (!value) return;
  require(qv::platform::is_valid_utf8(value->text), "a value read is not valid UTF-8");
  require(value->text.find('\0') == std::string::npos, "a value read holds NUL");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto [key, rest] = qv::fuzz::split_first_line(input);
  auto [name, file] = qv::fuzz::split_first_line(rest);

  check_found(detail::find_wine_reg_value(file, key, name));
  check_found(detail::find_wine_reg_value(input, key, name));
  std::size_t pos = 0;
  if (auto decoded = detail::decode_reg_string(input, pos)) {
    require(pos <= input.size(), "the decoder went past the end");
    require(qv::platform::is_valid_utf8(*decoded), "a decoded string is not valid UTF-8");
  }

  // Written, then read: keys and names are UTF-8 text without line breaks; the value is the
  // file part's first line, cut at its first NUL as the reader does.
  if (key.find('\r') != std::string_view::npos || name.find('\r') != std::string_view::npos) return 0;
  if (!qv::platform::is_valid_utf8(key) || !qv::platform::is_valid_utf8(name)) return 0;
  const std::string_view value = qv::fuzz::split_first_line(file).first;
  if (!qv::platform::is_valid_utf8(value)) return 0;
  if (key.starts_with('[')) return 0;
  std::string reg = "WINE REGISTRY Version 2\n\n[" + escaped_key(key) + "] 1700000000\n";
  reg += "#time=1d9a0b0c0d0e0f0\n";
  if (name.empty() || name == "@") {
    reg += "@=";
  } else {
    reg += "\"" + escaped(name) + "\"=";
  }
  reg += "\"" + escaped(value) + "\"\n\n[Other] 1700000000\n@=\"other\"\n";
  auto read = detail::find_wine_reg_value(reg, key, name);
  require(read.has_value(), "a written value is not found");
  require(read->kind == detail::RegValueKind::String, "a written string reads as another kind");
  const std::string_view expected = value.substr(0, value.find('\0'));
  require(read->text == expected, "a written value reads back different");
  return 0;
}
