#pragma once
// Declaring records once and reading them from JSON text or from a parsed JsonValue.
//
//   enum class Level { error, warning };                  // values 0..N-1 in the order of names
//   template <> struct qv::json::Vocabulary<Level> {
//     static constexpr std::array<std::string_view, 2> names{"error", "warning"};
//   };
//
//   struct Check {
//     std::string label;                                   // required
//     std::optional<std::string> exists;                   // optional: null or absent give none
//     std::vector<std::string> args;                       // absent: the default below
//     Level level = Level::error;                          // a vocabulary, default error
//     ModRef target;                                       // read by a function of our own
//   };
//   template <> struct qv::json::Record<Check> {
//     static constexpr std::string_view name = "Check";    // "struct Check", "struct Check with 5 elements"
//     static constexpr auto fields = std::tuple{
//         json::field("label", &Check::label),             // required (not std::optional)
//         json::field("exists", &Check::exists),           // std::optional: or_default unless given
//         json::field("args", &Check::args, json::or_default),
//         json::field("level", &Check::level, json::or_default),
//         json::field("target", &Check::target, json::required, read_mod_ref),  // Status(Reader&, ModRef&)
//         // A fifth argument reads the element of the array form by a step of its own:
//         //   json::field("target", &Check::target, json::required, read_mod_ref, next_mod_ref),
//     };
//     static constexpr json::Unknown unknown = json::Unknown::refuse;  // default: skip
//     // Optional too: array_form = false (default true), expecting = "...", array_expecting = "...",
//     // extra = &T::member (a json::Object that keeps undeclared keys; implies Unknown::keep),
//     // member_index = &f (std::size_t f(std::string_view key): the key's index among the fields,
//     // or std::size_t(-1); default: the keys compared in order).
//   };
//
//   auto check = json::from_text<Check>(text);   // errors end with " at line {} column {}"
//   auto same = json::from_value<Check>(value);  // errors without position
//
// Defaults are the values of a default-constructed record. Inside readers of your own, read parts
// with json::read(r, part); an error about a value just read goes through r.here(...) so that the
// text reader places it right after that value (json::read_parsed does this).
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "qv/platform/json/reader.hpp"

namespace qv::json {

// Specialise for a record type; see the example above.
template <class T>
struct Record;
// Specialise for an enumeration read as a name: `names`, the enum's values 0..N-1 in this order.
template <class E>
struct Vocabulary;

// required: the key must be given. or_default: an absent key, or an array form that ends before the
// element, leaves the default. optional_key: an absent key leaves the default, but an array form
// must give the element ("invalid length {}, expected {}" otherwise).
enum class Presence : std::uint8_t { required, or_default, optional_key };
inline constexpr Presence required = Presence::required;
inline constexpr Presence or_default = Presence::or_default;
inline constexpr Presence optional_key = Presence::optional_key;

template <class T>
Status read(Reader& r, T& out);

// Reads a member with json::read.
struct DefaultRead {
  template <class M>
  Status operator()(Reader& r, M& m) const {
    return read(r, m);
  }
};

// `next` reads the member's element when the record is given in its array form; it is `read`
// unless the field names a step of its own.
template <class T, class M, class Read, class Next = Read>
struct Field {
  std::string_view key;
  M T::*member;
  Presence presence;
  Read read;
  Next next;
};

namespace detail {
template <class M>
inline constexpr bool is_optional = false;
template <class M>
inline constexpr bool is_optional<std::optional<M>> = true;
}  // namespace detail

// A required key, or (std::optional members) one that reads as none when absent.
template <class T, class M>
constexpr Field<T, M, DefaultRead> field(std::string_view key, M T::*member) {
  return {key, member, detail::is_optional<M> ? or_default : required, {}, {}};
}
template <class T, class M>
constexpr Field<T, M, DefaultRead> field(std::string_view key, M T::*member, Presence presence) {
  return {key, member, presence, {}, {}};
}
// A key read by a function of its own: Status(Reader&, M&).
template <class T, class M, class Read>
constexpr Field<T, M, Read> field(std::string_view key, M T::*member, Presence presence, Read read) {
  return {key, member, presence, read, read};
}
// The same, with the element of the array form read by `next`: Status(Reader& element, M&). The
// record reader has already told whether the array ended (the member then takes its default or
// the array is too short) and hands `next` the element.
template <class T, class M, class Read, class Next>
constexpr Field<T, M, Read, Next> field(std::string_view key, M T::*member, Presence presence, Read read, Next next) {
  return {key, member, presence, read, next};
}

template <class T>
concept record_type = requires { Record<T>::fields; Record<T>::name; };
template <class T>
concept vocabulary_type = requires { Vocabulary<T>::names; };
template <class T>
concept has_read_json = requires(Reader& r, T& t) {
  { read_json(r, t) } -> std::same_as<Status>;
};

// The vocabulary name of a value.
template <vocabulary_type E>
constexpr std::string_view name_of(E e) {
  return Vocabulary<E>::names[static_cast<std::size_t>(e)];
}

namespace detail {

template <class T>
struct RecordInfo {
  static constexpr auto& fields = Record<T>::fields;
  static constexpr std::size_t size = std::tuple_size_v<std::remove_cvref_t<decltype(Record<T>::fields)>>;
  static_assert(size <= 64, "a record has at most 64 keys");

  template <std::size_t... I>
  static constexpr std::array<std::string_view, size> make_keys(std::index_sequence<I...>) {
    return {std::get<I>(fields).key...};
  }
  template <std::size_t... I>
  static constexpr std::array<bool, size> make_required(std::index_sequence<I...>) {
    return {(std::get<I>(fields).presence == Presence::required)...};
  }
  template <std::size_t... I>
  static constexpr std::array<bool, size> make_array_required(std::index_sequence<I...>) {
    return {(std::get<I>(fields).presence != Presence::or_default)...};
  }
  using Reader_ = Status (*)(Reader&, T&);
  template <std::size_t... I>
  static constexpr std::array<Reader_, size> make_readers(std::index_sequence<I...>) {
    return {+[](Reader& r, T& t) -> Status {
      const auto& f = std::get<I>(fields);
      return f.read(r, t.*(f.member));
    }...};
  }
  template <std::size_t... I>
  static constexpr std::array<Reader_, size> make_element_readers(std::index_sequence<I...>) {
    return {+[](Reader& r, T& t) -> Status {
      const auto& f = std::get<I>(fields);
      return f.next(r, t.*(f.member));
    }...};
  }

  static constexpr std::array<std::string_view, size> keys = make_keys(std::make_index_sequence<size>{});
  static constexpr std::array<bool, size> required = make_required(std::make_index_sequence<size>{});
  static constexpr std::array<bool, size> array_required = make_array_required(std::make_index_sequence<size>{});
  static constexpr std::array<Reader_, size> readers = make_readers(std::make_index_sequence<size>{});
  static constexpr std::array<Reader_, size> element_readers = make_element_readers(std::make_index_sequence<size>{});

  static Unknown unknown() {
    if constexpr (requires { Record<T>::extra; }) {
      return Unknown::keep;
    } else if constexpr (requires { Record<T>::unknown; }) {
      return Record<T>::unknown;
    } else {
      return Unknown::skip;
    }
  }

  static const RecordShape& shape() {
    static const std::string expecting = [] {
      if constexpr (requires { Record<T>::expecting; }) {
        return std::string(Record<T>::expecting);
      } else {
        return "struct " + std::string(Record<T>::name);
      }
    }();
    static const std::string array_expecting = [] {
      if constexpr (requires { Record<T>::array_expecting; }) {
        return std::string(Record<T>::array_expecting);
      } else {
        return "struct " + std::string(Record<T>::name) + " with " + std::to_string(size) +
               (size == 1 ? " element" : " elements");
      }
    }();
    static const RecordShape s = [] {
      RecordShape r;
      r.expecting = expecting;
      r.keys = keys;
      r.unknown = unknown();
      if constexpr (requires { Record<T>::array_form; }) r.array_form = Record<T>::array_form;
      r.array_expecting = array_expecting;
      if constexpr (requires { Record<T>::member_index; }) r.member_index = Record<T>::member_index;
      return r;
    }();
    return s;
  }
};

template <class T>
class RecordReader final : public RecordVisitor {
 public:
  using Info = RecordInfo<T>;
  explicit RecordReader(T& out) noexcept : out_(out) {}

  [[nodiscard]] bool seen(std::size_t index) const override { return (seen_ >> index) & 1u; }
  Status field(std::size_t index, Reader& value) override {
    seen_ |= std::uint64_t{1} << index;
    return Info::readers[index](value, out_);
  }
  Status element(std::size_t index, Reader& value) override {
    seen_ |= std::uint64_t{1} << index;
    return Info::element_readers[index](value, out_);
  }
  Status keep(std::string key, Reader& value) override {
    auto v = value.read_value();
    if (!v) return std::unexpected(std::move(v.error()));
    if constexpr (requires { Record<T>::extra; }) (out_.*(Record<T>::extra)).insert_or_assign(std::move(key), std::move(*v));
    return {};
  }
  Status finish_object() override {
    for (std::size_t i = 0; i < Info::size; ++i) {
      if (Info::required[i] && !seen(i)) return std::unexpected(missing_field(Info::keys[i]));
    }
    return {};
  }
  Status finish_array(std::size_t given) override {
    for (std::size_t i = given; i < Info::size; ++i) {
      if (Info::array_required[i]) return std::unexpected(invalid_length(i, Info::shape().array_expecting));
    }
    return {};
  }

 private:
  T& out_;
  std::uint64_t seen_ = 0;
};

template <class M>
inline constexpr bool is_vector = false;
template <class M, class A>
inline constexpr bool is_vector<std::vector<M, A>> = true;
template <class M>
inline constexpr bool is_string_map = false;
template <class M, class C, class A>
inline constexpr bool is_string_map<std::map<std::string, M, C, A>> = true;

}  // namespace detail

// Reads a record by its field table; a record type with a reader of its own (`read_json`) builds
// that reader on this.
template <record_type T>
Status read_record(Reader& r, T& out) {
  detail::RecordReader<T> visitor(out);
  return r.read_record(detail::RecordInfo<T>::shape(), visitor);
}

// Reads one value of type T: records, vocabularies, std::optional (null gives none), std::vector
// ("a sequence"), std::map<std::string, ...> ("a map", a later key replaces an earlier one),
// std::string, bool, integers (u8, u32, u64, i64), double, json::JsonValue, and types with a `Status read_json(Reader&,
// T&)` found by argument-dependent lookup.
template <class T>
Status read(Reader& r, T& out) {
  if constexpr (has_read_json<T>) {
    return read_json(r, out);
  } else if constexpr (record_type<T>) {
    return read_record(r, out);
  } else if constexpr (vocabulary_type<T>) {
    auto i = r.read_variant(Vocabulary<T>::names);
    if (!i) return std::unexpected(i.error());
    out = static_cast<T>(*i);
    return {};
  } else if constexpr (detail::is_optional<T>) {
    auto null = r.read_null();
    if (!null) return std::unexpected(null.error());
    if (*null) {
      out.reset();
      return {};
    }
    typename T::value_type v{};
    if (auto st = read(r, v); !st) return st;
    out = std::move(v);
    return {};
  } else if constexpr (detail::is_vector<T>) {
    out.clear();
    return r.read_sequence("a sequence", [&](Reader& e) -> Status {
      typename T::value_type v{};
      if (auto st = read(e, v); !st) return st;
      out.push_back(std::move(v));
      return {};
    });
  } else if constexpr (detail::is_string_map<T>) {
    out.clear();
    return r.read_map("a map", [&](std::string key, Reader& e) -> Status {
      typename T::mapped_type v{};
      if (auto st = read(e, v); !st) return st;
      out.insert_or_assign(std::move(key), std::move(v));
      return {};
    });
  } else if constexpr (std::is_same_v<T, std::string>) {
    auto s = r.read_string();
    if (!s) return std::unexpected(s.error());
    out = std::move(*s);
    return {};
  } else if constexpr (std::is_same_v<T, bool>) {
    auto b = r.read_bool();
    if (!b) return std::unexpected(b.error());
    out = *b;
    return {};
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    auto n = r.read_u8();
    if (!n) return std::unexpected(n.error());
    out = *n;
    return {};
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    auto n = r.read_u32();
    if (!n) return std::unexpected(n.error());
    out = *n;
    return {};
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    auto n = r.read_u64();
    if (!n) return std::unexpected(n.error());
    out = *n;
    return {};
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    auto n = r.read_i64();
    if (!n) return std::unexpected(n.error());
    out = *n;
    return {};
  } else if constexpr (std::is_same_v<T, double>) {
    auto n = r.read_f64();
    if (!n) return std::unexpected(n.error());
    out = *n;
    return {};
  } else if constexpr (std::is_same_v<T, JsonValue>) {
    auto v = r.read_value();
    if (!v) return std::unexpected(v.error());
    out = std::move(*v);
    return {};
  } else {
    static_assert(sizeof(T) == 0, "no JSON reader for this type");
  }
}

// Reads a JSON string and parses it. `parse(std::string_view)` gives std::expected<M, E> where E
// is a std::string or has a to_string(); its text is the whole error message. A reader that
// redacts gives "invalid value: string, expected {expecting}" instead, as parsers quote the text.
template <class M, class Parse>
Status read_parsed(Reader& r, M& out, Parse&& parse, std::string_view expecting = "a string") {
  auto s = r.read_string(expecting);
  if (!s) return std::unexpected(s.error());
  auto parsed = parse(std::string_view(*s));
  if (!parsed) {
    if (r.quoting() == Quoting::redacted) return std::unexpected(r.here(invalid_value("string", expecting)));
    if constexpr (std::is_convertible_v<decltype(parsed.error()), std::string>) {
      return std::unexpected(r.here(std::string(parsed.error())));
    } else {
      return std::unexpected(r.here(parsed.error().to_string()));
    }
  }
  out = std::move(*parsed);
  return {};
}

// An untagged form: the value is held whole and handed to `match`, which tries the forms in order
// and gives false when none fits ("data did not match any variant of untagged enum {name}").
Status read_untagged(Reader& r, std::string_view enum_name, FunctionRef<bool(const JsonValue& held)> match);

// Tries to read a held value as T (for the forms of an untagged reader); the error is dropped.
template <class T>
bool try_read(const JsonValue& held, T& out) {
  T v{};
  auto st = read_held(held, [&](Reader& r) { return read(r, v); });
  if (!st) return false;
  out = std::move(v);
  return true;
}

namespace detail {
template <class V, class A>
Status read_alternative(Reader& content, V& out) {
  A v{};
  if (auto st = read(content, v); !st) return st;
  out = std::move(v);
  return {};
}
}  // namespace detail

// The internally tagged form read into a std::variant: alternative i is variant name i, its fields
// read as that alternative's record from the content beside the tag.
template <class... A>
Status read_tagged(Reader& r, const TaggedShape& shape, std::variant<A...>& out) {
  using Alt = Status (*)(Reader&, std::variant<A...>&);
  static constexpr Alt alts[] = {&detail::read_alternative<std::variant<A...>, A>...};
  return r.read_tagged(shape, [&](std::size_t variant, Reader& content) -> Status {
    if (variant >= sizeof...(A)) return std::unexpected(Error{"variant out of range"});
    return alts[variant](content, out);
  });
}

// Reads a whole JSON text as T (only whitespace may follow).
template <class T>
Result<T> from_text(std::string_view text, Quoting quoting = Quoting::values) {
  T out{};
  auto st = read_text(text, [&](Reader& r) { return read(r, out); }, quoting);
  if (!st) return std::unexpected(std::move(st.error()));
  return out;
}

// Reads a parsed value as T.
template <class T>
Result<T> from_value(const JsonValue& value, Quoting quoting = Quoting::values) {
  T out{};
  auto st = read_value(value, [&](Reader& r) { return read(r, out); }, quoting);
  if (!st) return std::unexpected(std::move(st.error()));
  return out;
}

}  // namespace qv::json
