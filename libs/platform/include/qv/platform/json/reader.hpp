#pragma once
// The reader interface that every record reader is written against, once, for both sources:
// JSON text read front to back (errors carry " at line {} column {}") and a parsed JsonValue (errors
// carry no position). See record.hpp for declaring records on top of it.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "qv/platform/json/error.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::json {

using Status = std::expected<void, Error>;
template <class T>
using Result = std::expected<T, Error>;

// A non-owning reference to a callable, for callbacks that do not outlive the call.
template <class Signature>
class FunctionRef;
template <class R, class... A>
class FunctionRef<R(A...)> {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> && std::is_invocable_r_v<R, F&, A...>)
  FunctionRef(F&& f) noexcept  // NOLINT: implicit by design
      : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* o, A... a) -> R { return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...); }) {}
  R operator()(A... a) const { return call_(obj_, std::forward<A>(a)...); }

 private:
  void* obj_;
  R (*call_)(void*, A...);
};

enum class Token : std::uint8_t { null, boolean, number, string, array, object, none };

// How reading errors show a refused value. `values`: as found ("invalid type: string \"x\", ...",
// "unknown variant `x`, ..."). `redacted`: strings and unknown names are never quoted ("invalid
// type: string, ...", "unknown variant, ..."), for records that carry secrets such as tokens.
enum class Quoting : std::uint8_t { values, redacted };

// What a record does with a key it does not declare.
enum class Unknown : std::uint8_t { skip, refuse, keep };

// The reader's view of a record: its keys in declaration order and its texts.
struct RecordShape {
  std::string_view expecting;          // "struct Author": a value of the wrong JSON type
  std::span<const std::string_view> keys;
  Unknown unknown = Unknown::skip;
  bool array_form = true;              // may be given as an array of its fields in order
  std::string_view array_expecting;    // "struct Author with 3 elements": an array form too short
  // Looks a key up: its index in `keys`, or std::size_t(-1) for a key the record does not have.
  // Unset: the keys are compared in order.
  std::size_t (*member_index)(std::string_view key) = nullptr;
};

class Reader;

// Receives the fields of one record as the reader meets them.
class RecordVisitor {
 public:
  virtual ~RecordVisitor() = default;
  // Whether the key was already read (a second one is "duplicate field").
  [[nodiscard]] virtual bool seen(std::size_t index) const = 0;
  // Reads the value of the declared key `index` (object form) or of element `index` (array form).
  virtual Status field(std::size_t index, Reader& value) = 0;
  // Reads element `index` of the array form; the same as field() unless the record reads its
  // elements in their own way.
  virtual Status element(std::size_t index, Reader& value) { return field(index, value); }
  // An undeclared key of a record that keeps them: reads its value (`value` stands on it); later
  // values replace earlier ones.
  virtual Status keep(std::string key, Reader& value) = 0;
  // After the closing brace: "missing field `{}`" for the first required key absent.
  virtual Status finish_object() = 0;
  // The array form ended after `given` elements: defaults, or "invalid length {}, expected {}".
  virtual Status finish_array(std::size_t given) = 0;
};

// An internally tagged form: {"<tag>": "<variant>", ...fields} or ["<variant>", fields...].
struct TaggedShape {
  std::string_view expecting;  // "internally tagged enum ModOption"
  std::string_view tag;        // "type"
  std::span<const std::string_view> variants;
  // Reads the tag's value, giving the variant's index. Unset: a string naming one of `variants`.
  Result<std::size_t> (*read_tag)(Reader& tag) = nullptr;
};

// The source of one JSON value. A failed call leaves the reader unusable: the caller returns the
// error as it is. Errors raised by the caller about a value just read should go through here()
// so that the text reader gives them the position after that value.
class Reader {
 public:
  virtual ~Reader() = default;

  // Whether this reader reads JSON text (errors then carry positions).
  [[nodiscard]] virtual bool is_text() const noexcept = 0;
  // Whether errors may quote the strings they refuse; readers of parts follow it (read_parsed).
  [[nodiscard]] virtual Quoting quoting() const noexcept { return Quoting::values; }
  // What the next value is, without consuming it. Token::none: the end of the text or a byte that
  // starts no value (the next read then fails with the syntax error).
  [[nodiscard]] virtual Token peek() = 0;

  virtual Result<std::string> read_string(std::string_view expecting = "a string") = 0;
  virtual Result<bool> read_bool() = 0;
  virtual Result<std::uint8_t> read_u8() = 0;
  virtual Result<std::uint32_t> read_u32() = 0;
  virtual Result<std::uint64_t> read_u64() = 0;
  virtual Result<std::int64_t> read_i64() = 0;
  virtual Result<double> read_f64() = 0;
  // Consumes a null and gives true; gives false, consuming nothing, for any other value.
  virtual Result<bool> read_null() = 0;
  // A whole value of any kind (nesting limit applies), objects in key order, the last of a
  // repeated key kept.
  virtual Result<JsonValue> read_value() = 0;
  // A whole value held for a later reader: objects in document order with repeated keys kept.
  virtual Result<JsonValue> buffer_json_value() = 0;
  // Consumes a value of any kind, checking its syntax only.
  virtual Status skip_value() = 0;

  virtual Status read_record(const RecordShape& shape, RecordVisitor& visitor) = 0;
  // An array, each element handed to `element`.
  virtual Status read_sequence(std::string_view expecting, FunctionRef<Status(Reader&)> element) = 0;
  // An object as a map: each key with its value handed to `entry`.
  virtual Status read_map(std::string_view expecting, FunctionRef<Status(std::string key, Reader&)> entry) = 0;
  // An object as a map, read as read_map reads it, whose entries may be read in slices side by
  // side on up to `threads` threads (the calling one among them). `slices(n)` tells the number of
  // slices before any entry is read; `entry(slice, key, value)` gets each entry with its slice's
  // number (0 … n-1 in the text's order), on any thread: the entries of one slice in their order
  // on one thread, those of different slices at once. Gives the number of slices, from the first,
  // that hold the map: entries given with a later number are none of it. Where the reading must
  // start over (a slice failed, or the text is not one this reader can split), `slices(1)` comes
  // again and every entry then comes in order with slice 0, so that the entries and the error of a
  // faulty text are those read_map gives.
  virtual Result<std::size_t> read_map_in_slices(std::string_view expecting, unsigned threads,
                                                 FunctionRef<void(std::size_t count)> slices,
                                                 FunctionRef<Status(std::size_t slice, std::string key, Reader&)> entry) {
    (void)threads;
    slices(1);
    auto st = read_map(expecting, [&](std::string key, Reader& value) { return entry(0, std::move(key), value); });
    if (!st) return std::unexpected(std::move(st.error()));
    return std::size_t{1};
  }
  // A vocabulary name: a string, or an object with one key and the value null. Gives the index.
  virtual Result<std::size_t> read_variant(std::span<const std::string_view> names) = 0;
  // The internally tagged form: `body` reads the fields of the variant from the held content.
  virtual Status read_tagged(const TaggedShape& shape, FunctionRef<Status(std::size_t variant, Reader& content)> body) = 0;

  // Places an error about the value just read where the reader stands (text reader only).
  [[nodiscard]] virtual Error here(Error e) const = 0;
  [[nodiscard]] Error here(std::string message) const { return here(Error{std::move(message)}); }
};

// Reads a JSON text with `body`; only whitespace may follow the value ("trailing characters").
Status read_text(std::string_view text, FunctionRef<Status(Reader&)> body, Quoting quoting = Quoting::values);
// Reads a parsed value with `body`.
Status read_value(const JsonValue& value, FunctionRef<Status(Reader&)> body, Quoting quoting = Quoting::values);
// Reads a held value (document order, repeated keys) with `body`, as the readers read the content
// of tagged and untagged forms.
Status read_held(const JsonValue& value, FunctionRef<Status(Reader&)> body, Quoting quoting = Quoting::values);

// The generic error texts.
// "integer `5`", "string \"a\"" ("string" when redacted), "sequence", ...
std::string found_text(const JsonValue& value, Quoting quoting = Quoting::values);
std::string name_list(std::span<const std::string_view> names);  // "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
Error invalid_type(std::string_view found, std::string_view expecting);
Error invalid_value(std::string_view found, std::string_view expecting);
Error invalid_length(std::size_t length, std::string_view expecting);
Error unknown_variant(std::string_view name, std::span<const std::string_view> names,
                      Quoting quoting = Quoting::values);
Error unknown_field(std::string_view name, std::span<const std::string_view> names);
Error duplicate_field(std::string_view name);
Error missing_field(std::string_view name);
Error untagged_mismatch(std::string_view enum_name);

}  // namespace qv::json
