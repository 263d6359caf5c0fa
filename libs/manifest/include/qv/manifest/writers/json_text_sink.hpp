#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::manifest {

// One JSON object being written as compact text into a growing buffer. Opening appends "{";
// `close` appends "}". The object remembers whether it already holds a key.
class JsonTextObject {
 public:
  explicit JsonTextObject(std::string& out) : out_(out) { out_ += '{'; }
  JsonTextObject(const JsonTextObject&) = delete;
  JsonTextObject& operator=(const JsonTextObject&) = delete;

  std::string& out() { return out_; }
  // True for the first key of the object; marks the object as holding a key.
  bool take_first() { return !std::exchange(has_key_, true); }
  void close() { out_ += '}'; }

 private:
  std::string& out_;
  bool has_key_ = false;
};

// A comma unless this is the object's first key, then the key as a JSON string.
void manifest_json_write_field_key(JsonTextObject& object, std::string_view key);
// As `manifest_json_write_field_key`; used for map keys (env names, option ids, extra keys). The
// manifest model's own list of the text sink's writers calls it `manifest_json_write_extra_key`
// where it starts an undeclared key.
void manifest_json_write_map_key(JsonTextObject& object, std::string_view key);

void manifest_json_write_string_field(JsonTextObject& object, std::string_view key,
                                      std::string_view value);
// The string, or null when absent.
void manifest_json_write_nullable_field(JsonTextObject& object, std::string_view key,
                                        const std::optional<std::string>& value);
// The string only when present: `manifest_json_write_nullable_field` called for a present value,
// as the record writers call it wherever a member is written only when present.
void manifest_json_write_optional_field(JsonTextObject& object, std::string_view key,
                                        const std::optional<std::string>& value);
void manifest_json_write_u32_field(JsonTextObject& object, std::string_view key,
                                   std::uint32_t value);
void manifest_json_write_bool_field(JsonTextObject& object, std::string_view key, bool value);
void manifest_json_write_type_field(JsonTextObject& object, std::string_view tag);

// An array of JSON strings with no key; "[]" when empty.
void manifest_json_write_string_list(std::string& out, std::span<const std::string> list);
void manifest_json_write_string_list_field(JsonTextObject& object, std::string_view key,
                                           std::span<const std::string> list);
// As above, written only when the list is not empty.
void manifest_json_write_nonempty_string_list_field(JsonTextObject& object, std::string_view key,
                                                    std::span<const std::string> list);
// "env" with an object of name to string, names in byte order; "{}" when empty.
void manifest_json_write_env_field(JsonTextObject& object,
                                   const std::map<std::string, std::string>& env);

}  // namespace qv::manifest
