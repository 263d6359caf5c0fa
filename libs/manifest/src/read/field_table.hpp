#pragma once
// A record declared as a table of fields, read through the JSON layer's record reader from text
// or from a parsed value alike.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qv/manifest/grammar_error.hpp"
#include "qv/manifest/install_rules/install_target.hpp"
#include "qv/platform/json/reader.hpp"

namespace qv::manifest::read {

using json::Reader;
using json::Status;
template <class T>
using Result = json::Result<T>;

struct Field {
  std::string_view key;
  bool required = false;
  std::function<Status(Reader&)> read;
  bool required_in_array = false;  // optional as a key, but its element may not be left off
  // Reads the member's element in the array form; unset: `read`. The record reader tells whether
  // the array has ended (the member then takes its default) before handing over the element.
  std::function<Status(Reader&)> next = nullptr;
};

// A member-name look-up: the member's index in its record's table, or kNoMember.
using MemberIndex = std::size_t (*)(std::string_view name);
inline constexpr std::size_t kNoMember = static_cast<std::size_t>(-1);

// The index of `name` among `names`, compared byte for byte, or kNoMember.
std::size_t member_index_in(std::span<const std::string_view> names, std::string_view name);

// Reads a record given as an object or an array. Undeclared keys are skipped or refused as the
// shape says; for `Unknown::keep`, `keep` receives each with the reader standing on its value.
Status read_fields(Reader& reader, std::string_view expecting, std::string_view array_expecting,
                   std::span<Field> fields, json::Unknown unknown = json::Unknown::skip,
                   bool array_form = true,
                   std::function<Status(std::string, Reader&)> keep = nullptr);
// The same for a record whose member names are looked up by `member_index`.
Status read_fields(Reader& reader, std::string_view expecting, std::string_view array_expecting,
                   std::span<Field> fields, MemberIndex member_index);

inline std::string error_text(const GrammarError& e) { return e.message; }
inline std::string error_text(const RelativePathError& e) { return e.to_string(); }
inline std::string error_text(const InstallTargetError& e) { return e.to_string(); }

// Binds a field to a member: `read(reader)` gives a Result<T> stored into `target`.
template <typename T, typename F>
std::function<Status(Reader&)> into(T& target, F read) {
  return [&target, read](Reader& r) -> Status {
    auto value = read(r);
    if (!value) return std::unexpected(std::move(value.error()));
    target = std::move(*value);
    return {};
  };
}

// Binds a field to a member read by a reader of the JSON layer's form, Status(Reader&, T&).
template <typename T>
std::function<Status(Reader&)> read_into(T& target, Status (*read)(Reader&, T&)) {
  return [&target, read](Reader& r) { return read(r, target); };
}

// Reads a text with `read_text` and hands it to a parser whose error text becomes the reading error.
template <typename R, typename F>
auto parsed_text(R read_text, F parse) {
  return [read_text, parse](Reader& r) -> Result<typename decltype(parse(std::string_view()))::value_type> {
    auto text = read_text(r);
    if (!text) return std::unexpected(std::move(text.error()));
    auto parsed = parse(*text);
    if (!parsed) return std::unexpected(r.here(error_text(parsed.error())));
    return std::move(*parsed);
  };
}

// Reads a string and hands it to a parser.
template <typename F>
auto parsed_string(F parse) {
  return parsed_text([](Reader& r) { return r.read_string(); }, parse);
}

// null gives none, anything else goes to `read`.
template <typename F>
auto optional_of(F read) {
  return [read](Reader& r) -> Result<std::optional<typename decltype(read(std::declval<Reader&>()))::value_type>> {
    using T = typename decltype(read(std::declval<Reader&>()))::value_type;
    auto null = r.read_null();
    if (!null) return std::unexpected(std::move(null.error()));
    if (*null) return std::optional<T>();
    auto value = read(r);
    if (!value) return std::unexpected(std::move(value.error()));
    return std::optional<T>(std::move(*value));
  };
}

// A JSON array read element by element.
template <typename F>
auto list_of(F read, std::string_view expecting = "a sequence") {
  return [read, expecting](Reader& r) -> Result<std::vector<typename decltype(read(std::declval<Reader&>()))::value_type>> {
    std::vector<typename decltype(read(std::declval<Reader&>()))::value_type> out;
    auto status = r.read_sequence(expecting, [&](Reader& element) -> Status {
      auto item = read(element);
      if (!item) return std::unexpected(std::move(item.error()));
      out.push_back(std::move(*item));
      return {};
    });
    if (!status) return std::unexpected(std::move(status.error()));
    return out;
  };
}

Result<std::string> read_string(Reader& r);
Result<std::optional<std::string>> read_optional_string(Reader& r);
Result<std::vector<std::string>> read_string_list(Reader& r);
Result<bool> read_bool(Reader& r);
Result<std::uint32_t> read_u32(Reader& r);
// One JSON value of any kind, whole: integers and floating numbers kept apart, objects in key
// order with the last value of a key given twice (the values of undeclared manifest keys). Also
// named `JsonValue::from_buffered` (with `next_json_value_buffered` for an object's members): the
// held value made into a JSON value.
Result<json::JsonValue> read_json_content(Reader& r);
// A string map, an object of strings held by name ("a map"; the "env" objects of the launch
// section); a name given twice keeps its last value. The launch section's readers know it as
// `read_env_map`.
Result<std::map<std::string, std::string>> read_string_map(Reader& r);
inline Result<std::map<std::string, std::string>> read_env_map(Reader& r) { return read_string_map(r); }
// The list of relative paths (package paths), each checked by the package path rules: the
// program's "requires" and the manifest's "launcherConflicts"; the launch section's readers know
// it as `read_relative_path_list`.
Result<std::vector<std::string>> read_package_path_list(Reader& r);
inline Result<std::vector<std::string>> read_relative_path_list(Reader& r) { return read_package_path_list(r); }

}  // namespace qv::manifest::read
