#include "value_reader.hpp"

#include <string>

#include <fmt/format.h>

#include "cursor.hpp"
#include "numbers.hpp"

namespace qv::json {

namespace detail {

Token ValueReader::peek() {
  switch (v_.kind()) {
    case Kind::null: return Token::null;
    case Kind::boolean: return Token::boolean;
    case Kind::unsigned_integer:
    case Kind::signed_integer:
    case Kind::floating: return Token::number;
    case Kind::string: return Token::string;
    case Kind::array: return Token::array;
    case Kind::object: return Token::object;
  }
  return Token::none;
}

Result<std::string> ValueReader::read_string(std::string_view expecting) {
  if (const std::string* s = v_.as_string()) return *s;
  return std::unexpected(invalid_type(found(v_), expecting));
}

Result<bool> ValueReader::read_bool() {
  if (const bool* b = v_.as_bool()) return *b;
  return std::unexpected(invalid_type(found(v_), "a boolean"));
}

template <class T>
Result<T> ValueReader::number(std::string_view expecting) {
  if (!v_.is_number()) return std::unexpected(invalid_type(found(v_), expecting));
  return number_as<T>(v_, expecting);
}

Result<std::uint8_t> ValueReader::read_u8() { return number<std::uint8_t>("u8"); }
Result<std::uint32_t> ValueReader::read_u32() { return number<std::uint32_t>("u32"); }
Result<std::uint64_t> ValueReader::read_u64() { return number<std::uint64_t>("u64"); }
Result<std::int64_t> ValueReader::read_i64() { return number<std::int64_t>("i64"); }
Result<double> ValueReader::read_f64() { return number<double>("f64"); }

Result<bool> ValueReader::read_null() { return v_.is_null(); }

Result<JsonValue> ValueReader::read_value() {
  if (const Object* o = v_.as_object(); o && !o->in_key_order()) return JsonValue(o->sorted());
  return v_;
}

Result<JsonValue> ValueReader::buffer_json_value() { return v_; }

Status ValueReader::read_record(const RecordShape& shape, RecordVisitor& visitor) {
  if (const Object* o = v_.as_object()) {
    for (const Member& m : *o) {
      std::size_t i = shape.member_index ? shape.member_index(m.key) : index_of(shape.keys, m.key);
      if (i != npos) {
        if (visitor.seen(i)) return std::unexpected(duplicate_field(m.key));
        ValueReader part = sub(m.value);
        if (auto st = visitor.field(i, part); !st) return st;
        continue;
      }
      switch (shape.unknown) {
        case Unknown::skip: break;
        case Unknown::refuse: return std::unexpected(unknown_field(m.key, shape.keys));
        case Unknown::keep: {
          ValueReader part = sub(m.value);
          if (auto st = visitor.keep(m.key, part); !st) return st;
          break;
        }
      }
    }
    return visitor.finish_object();
  }
  if (const Array* a = v_.as_array()) {
    if (!shape.array_form) return std::unexpected(invalid_type("sequence", shape.expecting));
    const std::size_t n = shape.keys.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (i >= a->size()) return visitor.finish_array(i);
      ValueReader part = sub((*a)[i]);
      if (auto st = visitor.element(i, part); !st) return st;
    }
    if (a->size() > n) {
      if (!held_) return std::unexpected(invalid_length(a->size(), "fewer elements in array"));
      return std::unexpected(invalid_length(a->size(), n == 1 ? std::string("1 element in sequence")
                                                              : fmt::format("{} elements in sequence", n)));
    }
    return {};
  }
  return std::unexpected(invalid_type(found(v_), shape.expecting));
}

Status ValueReader::read_sequence(std::string_view expecting, FunctionRef<Status(Reader&)> element) {
  const Array* a = v_.as_array();
  if (!a) return std::unexpected(invalid_type(found(v_), expecting));
  for (const JsonValue& item : *a) {
    ValueReader part = sub(item);
    if (auto st = element(part); !st) return st;
  }
  return {};
}

Status ValueReader::read_map(std::string_view expecting, FunctionRef<Status(std::string key, Reader&)> entry) {
  const Object* o = v_.as_object();
  if (!o) return std::unexpected(invalid_type(found(v_), expecting));
  for (const Member& m : *o) {
    ValueReader part = sub(m.value);
    if (auto st = entry(m.key, part); !st) return st;
  }
  return {};
}

Result<std::size_t> ValueReader::variant_name(const JsonValue& key, std::span<const std::string_view> names) {
  const std::string* s = key.as_string();
  if (!s) return std::unexpected(invalid_type(found(key), "variant identifier"));
  std::size_t i = index_of(names, *s);
  if (i == npos) return std::unexpected(unknown_variant(*s, names, quoting_));
  return i;
}

Result<std::size_t> ValueReader::read_variant(std::span<const std::string_view> names) {
  if (v_.is_string()) return variant_name(v_, names);
  if (const Object* o = v_.as_object()) {
    if (o->size() != 1) return std::unexpected(invalid_value("map", "map with a single key"));
    const Member& m = *o->begin();
    auto i = variant_name(JsonValue(m.key), names);
    if (!i) return i;
    if (!m.value.is_null()) return std::unexpected(invalid_type(found(m.value), "unit"));
    return i;
  }
  return std::unexpected(invalid_type(found(v_), "string or map"));
}

Result<std::size_t> ValueReader::tag_variant(const TaggedShape& shape, const JsonValue& tag) {
  if (!shape.read_tag) return variant_name(tag, shape.variants);
  ValueReader part = sub(tag);
  return shape.read_tag(part);
}

Status ValueReader::read_tagged(const TaggedShape& shape, FunctionRef<Status(std::size_t, Reader&)> body) {
  if (const Object* o = v_.as_object()) {
    std::size_t variant = npos;
    std::vector<Member> rest;
    for (const Member& m : *o) {
      if (m.key == shape.tag) {
        if (variant != npos) return std::unexpected(duplicate_field(shape.tag));
        auto i = tag_variant(shape, m.value);
        if (!i) return std::unexpected(i.error());
        variant = *i;
      } else {
        rest.push_back(m);
      }
    }
    if (variant == npos) return std::unexpected(missing_field(shape.tag));
    JsonValue content(Object::in_document_order(std::move(rest)));
    ValueReader held(content, true, quoting_);
    return body(variant, held);
  }
  if (const Array* a = v_.as_array()) {
    if (a->empty()) return std::unexpected(missing_field(shape.tag));
    auto i = tag_variant(shape, a->front());
    if (!i) return std::unexpected(i.error());
    JsonValue content(Array(a->begin() + 1, a->end()));
    ValueReader held(content, true, quoting_);
    return body(*i, held);
  }
  return std::unexpected(invalid_type(found(v_), shape.expecting));
}

}  // namespace detail

Status read_value(const JsonValue& value, FunctionRef<Status(Reader&)> body, Quoting quoting) {
  detail::ValueReader r(value, false, quoting);
  return body(r);
}

Status read_held(const JsonValue& value, FunctionRef<Status(Reader&)> body, Quoting quoting) {
  detail::ValueReader r(value, true, quoting);
  return body(r);
}

}  // namespace qv::json
