#pragma once
// The reader over a JsonValue: a parsed value (objects in key order) or a held one (objects in
// document order with repeated keys). An array form too long fails with "invalid length {},
// expected {}": the array's length and, for a held value, "{} elements in sequence" with the number
// of members the record read ("1 element in sequence"), else "fewer elements in array".
#include "qv/platform/json/reader.hpp"

namespace qv::json::detail {

class ValueReader final : public Reader {
 public:
  ValueReader(const JsonValue& value, bool held, Quoting quoting) noexcept : v_(value), held_(held), quoting_(quoting) {}

  [[nodiscard]] bool is_text() const noexcept override { return false; }
  [[nodiscard]] Quoting quoting() const noexcept override { return quoting_; }
  [[nodiscard]] Token peek() override;
  Result<std::string> read_string(std::string_view expecting) override;
  Result<bool> read_bool() override;
  Result<std::uint8_t> read_u8() override;
  Result<std::uint32_t> read_u32() override;
  Result<std::uint64_t> read_u64() override;
  Result<std::int64_t> read_i64() override;
  Result<double> read_f64() override;
  Result<bool> read_null() override;
  Result<JsonValue> read_value() override;
  Result<JsonValue> buffer_json_value() override;
  Status skip_value() override { return {}; }
  Status read_record(const RecordShape& shape, RecordVisitor& visitor) override;
  Status read_sequence(std::string_view expecting, FunctionRef<Status(Reader&)> element) override;
  Status read_map(std::string_view expecting, FunctionRef<Status(std::string key, Reader&)> entry) override;
  Result<std::size_t> read_variant(std::span<const std::string_view> names) override;
  Status read_tagged(const TaggedShape& shape, FunctionRef<Status(std::size_t variant, Reader& content)> body) override;
  using Reader::here;
  [[nodiscard]] Error here(Error e) const override { return e; }

 private:
  template <class T>
  Result<T> number(std::string_view expecting);
  Result<std::size_t> variant_name(const JsonValue& key, std::span<const std::string_view> names);
  // The variant a tagged form's tag names, through the shape's own tag reader when it has one.
  Result<std::size_t> tag_variant(const TaggedShape& shape, const JsonValue& tag);

  // A reader of a part of this value, with the same rules.
  [[nodiscard]] ValueReader sub(const JsonValue& part) const noexcept { return {part, held_, quoting_}; }
  [[nodiscard]] std::string found(const JsonValue& value) const { return found_text(value, quoting_); }

  const JsonValue& v_;
  bool held_;
  Quoting quoting_;
};

}  // namespace qv::json::detail
