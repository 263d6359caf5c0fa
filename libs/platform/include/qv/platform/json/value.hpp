#pragma once
// A small in-memory JSON value: the one the manifest checks walk and the stored records hold.
//
// Numbers keep their form apart: a non-negative integer is held as unsigned, a negative integer
// as signed, every other number as a double; 1 and 1.0 are different values. Objects hold each
// key once and keep their keys in ascending byte order, whatever the order of insertion.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace qv::json {

class JsonValue;
struct Member;

using Array = std::vector<JsonValue>;

enum class Kind : std::uint8_t { null, boolean, unsigned_integer, signed_integer, floating, string, array, object };

// An object: members ordered by key bytes, each key once.
class Object {
 public:
  using const_iterator = std::vector<Member>::const_iterator;
  using iterator = std::vector<Member>::iterator;

  // Declared here and defaulted below, once Member is complete.
  Object() noexcept;
  Object(const Object&);
  Object(Object&&) noexcept;
  Object& operator=(const Object&);
  Object& operator=(Object&&) noexcept;
  ~Object();
  Object(std::initializer_list<Member> members);

  // Builds an object from members in any order; of a key given twice the last one is kept.
  static Object from_members(std::vector<Member> members);
  // Keeps members as given, in document order and with repeated keys: the form of a value held by
  // the record readers until its reader is known. find() then gives the last of a repeated key;
  // every change, and from_members, puts the object back into key order.
  static Object in_document_order(std::vector<Member> members);
  // Keeps members as given, each key once, and is written in that order: the form of a record
  // whose text lists its fields in their declared order. Every change puts it back into key order.
  static Object in_given_order(std::vector<Member> members);
  [[nodiscard]] bool in_key_order() const noexcept { return key_order_; }
  [[nodiscard]] bool written_as_given() const noexcept { return written_as_given_; }
  // The same object in key order (a copy when it already is).
  [[nodiscard]] Object sorted() const;

  [[nodiscard]] std::size_t size() const noexcept;
  [[nodiscard]] bool empty() const noexcept;
  [[nodiscard]] const_iterator begin() const noexcept;
  [[nodiscard]] const_iterator end() const noexcept;
  [[nodiscard]] iterator begin() noexcept;
  [[nodiscard]] iterator end() noexcept;

  [[nodiscard]] const JsonValue* find(std::string_view key) const noexcept;
  [[nodiscard]] JsonValue* find(std::string_view key) noexcept;
  [[nodiscard]] bool contains(std::string_view key) const noexcept;

  // Sets the key's value, replacing an earlier one; returns the stored value.
  JsonValue& insert_or_assign(std::string key, JsonValue value);
  // The value of the key, inserted as null when absent.
  JsonValue& operator[](std::string_view key);
  bool erase(std::string_view key);

  friend bool operator==(const Object& a, const Object& b);

 private:
  [[nodiscard]] std::size_t lower_bound(std::string_view key) const noexcept;
  void restore_key_order();
  std::vector<Member> members_;
  bool key_order_ = true;
  bool written_as_given_ = false;
};

class JsonValue {
 public:
  using Storage = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object>;

  // The copies, moves, destructor and comparison are defined once in the library: each would
  // otherwise instantiate the variant's own for all eight kinds in every file that holds a value.
  JsonValue() noexcept = default;
  JsonValue(const JsonValue&);
  JsonValue(JsonValue&&) noexcept;
  JsonValue& operator=(const JsonValue&);
  JsonValue& operator=(JsonValue&&) noexcept;
  ~JsonValue();
  JsonValue(std::nullptr_t) noexcept {}
  JsonValue(bool b) noexcept : v_(std::in_place_index<1>, b) {}
  // Each integer type comes down to one of the two 64-bit ones, so the work is done once per
  // signedness and not once per integer type.
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
  JsonValue(T n) noexcept : JsonValue(integer(n)) {}
  JsonValue(double d) noexcept : v_(std::in_place_index<4>, d) {}
  JsonValue(std::string s) noexcept : v_(std::in_place_index<5>, std::move(s)) {}
  JsonValue(std::string_view s) : v_(std::in_place_index<5>, s) {}
  JsonValue(const char* s) : v_(std::in_place_index<5>, s) {}
  JsonValue(Array a) noexcept : v_(std::in_place_index<6>, std::move(a)) {}
  JsonValue(Object o) noexcept : v_(std::in_place_index<7>, std::move(o)) {}

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }
  [[nodiscard]] bool is_null() const noexcept { return kind() == Kind::null; }
  [[nodiscard]] bool is_bool() const noexcept { return kind() == Kind::boolean; }
  [[nodiscard]] bool is_number() const noexcept {
    return kind() == Kind::unsigned_integer || kind() == Kind::signed_integer || kind() == Kind::floating;
  }
  [[nodiscard]] bool is_string() const noexcept { return kind() == Kind::string; }
  [[nodiscard]] bool is_array() const noexcept { return kind() == Kind::array; }
  [[nodiscard]] bool is_object() const noexcept { return kind() == Kind::object; }

  // Typed access: a pointer to the held value, or null when the value is of another kind.
  [[nodiscard]] const bool* as_bool() const noexcept { return std::get_if<bool>(&v_); }
  [[nodiscard]] const std::uint64_t* as_unsigned() const noexcept { return std::get_if<std::uint64_t>(&v_); }
  [[nodiscard]] const std::int64_t* as_signed() const noexcept { return std::get_if<std::int64_t>(&v_); }
  [[nodiscard]] const double* as_double() const noexcept { return std::get_if<double>(&v_); }
  [[nodiscard]] const std::string* as_string() const noexcept { return std::get_if<std::string>(&v_); }
  [[nodiscard]] const Array* as_array() const noexcept { return std::get_if<Array>(&v_); }
  [[nodiscard]] const Object* as_object() const noexcept { return std::get_if<Object>(&v_); }
  [[nodiscard]] std::string* as_string() noexcept { return std::get_if<std::string>(&v_); }
  [[nodiscard]] Array* as_array() noexcept { return std::get_if<Array>(&v_); }
  [[nodiscard]] Object* as_object() noexcept { return std::get_if<Object>(&v_); }

  // The member of an object, or null when this is no object or has no such key.
  [[nodiscard]] const JsonValue* find(std::string_view key) const noexcept {
    const Object* o = as_object();
    return o ? o->find(key) : nullptr;
  }

  [[nodiscard]] const Storage& storage() const noexcept { return v_; }
  [[nodiscard]] Storage& storage() noexcept { return v_; }

  // Structural equality: same kind and same contents (an unsigned 1 differs from the double 1.0).
  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  struct Integer {
    bool negative;
    std::uint64_t bits;
  };
  template <class T>
  static constexpr Integer integer(T n) noexcept {
    if constexpr (std::is_signed_v<T>) {
      if (n < 0) return {true, static_cast<std::uint64_t>(static_cast<std::int64_t>(n))};
    }
    return {false, static_cast<std::uint64_t>(n)};
  }
  explicit JsonValue(Integer n) noexcept;
  Storage v_;
};

struct Member {
  std::string key;
  JsonValue value;
  friend bool operator==(const Member&, const Member&) = default;
};

inline std::size_t Object::size() const noexcept { return members_.size(); }
inline bool Object::empty() const noexcept { return members_.empty(); }
inline Object::const_iterator Object::begin() const noexcept { return members_.begin(); }
inline Object::const_iterator Object::end() const noexcept { return members_.end(); }
inline Object::iterator Object::begin() noexcept { return members_.begin(); }
inline Object::iterator Object::end() noexcept { return members_.end(); }
inline bool Object::contains(std::string_view key) const noexcept { return find(key) != nullptr; }

// Helper for building values in code: json::array(1, "a", nullptr).
template <class... T>
Array array(T&&... items) {
  Array a;
  a.reserve(sizeof...(T));
  (a.emplace_back(std::forward<T>(items)), ...);
  return a;
}

}  // namespace qv::json
