#pragma once
// The byte cursor over JSON text that the parser and the text record reader share: whitespace,
// scalars, strings and numbers, the nesting count, and error positions.
//
// Positions follow one rule: an error "at" the cursor counts the bytes consumed so far on the
// current line; an error "at the peeked byte" counts that byte as consumed too.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "qv/platform/json/error.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::json::detail {

namespace msg {
inline constexpr std::string_view eof_list = "EOF while parsing a list";
inline constexpr std::string_view eof_object = "EOF while parsing an object";
inline constexpr std::string_view eof_string = "EOF while parsing a string";
inline constexpr std::string_view eof_value = "EOF while parsing a value";
inline constexpr std::string_view expected_colon = "expected `:`";
inline constexpr std::string_view expected_list_comma = "expected `,` or `]`";
inline constexpr std::string_view expected_object_comma = "expected `,` or `}`";
inline constexpr std::string_view expected_ident = "expected ident";
inline constexpr std::string_view expected_value = "expected value";
inline constexpr std::string_view invalid_escape = "invalid escape";
inline constexpr std::string_view invalid_number = "invalid number";
inline constexpr std::string_view number_out_of_range = "number out of range";
inline constexpr std::string_view invalid_code_point = "invalid unicode code point";
inline constexpr std::string_view control_character = "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view key_must_be_string = "key must be a string";
inline constexpr std::string_view lone_surrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view end_of_hex_escape = "unexpected end of hex escape";
inline constexpr std::string_view trailing_comma = "trailing comma";
inline constexpr std::string_view trailing_characters = "trailing characters";
inline constexpr std::string_view recursion_limit = "recursion limit exceeded";
}  // namespace msg

class Cursor {
 public:
  explicit Cursor(std::string_view text) noexcept : s_(text.data()), n_(text.size()) {}
  // A cursor over the same text, nested as deep as this one, standing at `index`.
  [[nodiscard]] Cursor at(std::size_t index) const noexcept {
    Cursor c(*this);
    c.i_ = index;
    return c;
  }

  static constexpr int eof = -1;

  [[nodiscard]] std::size_t index() const noexcept { return i_; }
  [[nodiscard]] std::string_view text() const noexcept { return {s_, n_}; }
  [[nodiscard]] int peek() const noexcept { return i_ < n_ ? static_cast<unsigned char>(s_[i_]) : eof; }
  void eat() noexcept { ++i_; }

  // Skips space, tab, line feed and carriage return; returns the next byte or eof.
  int skip_whitespace() noexcept {
    while (i_ < n_) {
      char c = s_[i_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
      ++i_;
    }
    return eof;
  }

  [[nodiscard]] Error error_at(std::string_view message, std::size_t index) const;
  [[nodiscard]] Error error(std::string_view message) const { return error_at(message, i_); }
  [[nodiscard]] Error peek_error(std::string_view message) const { return error_at(message, i_ < n_ ? i_ + 1 : n_); }
  // Gives an error without position the cursor's position.
  void place(Error& e) const {
    if (!e.has_position()) {
      Error p = error_at("", i_);
      e.line = p.line;
      e.column = p.column;
    }
  }

  // Nesting: enter before consuming "[" or "{"; false when the limit is reached.
  [[nodiscard]] bool enter() noexcept { return --remaining_depth_ > 0; }
  void leave() noexcept { ++remaining_depth_; }
  // Undoes a refused enter().
  void refuse() noexcept { ++remaining_depth_; }

  // After the first letter of true, false or null was consumed: the rest of the word.
  std::expected<void, Error> parse_ident(std::string_view rest);
  // At "-" or a digit: an integer (unsigned when not negative, signed when negative) or a double.
  std::expected<JsonValue, Error> parse_number();
  // After the opening quote was consumed: the decoded string, a view into the text when it holds no
  // escape, else into scratch.
  std::expected<std::string_view, Error> parse_string(std::string& scratch);

 private:
  std::expected<void, Error> parse_escape(std::string& scratch);
  std::expected<std::uint16_t, Error> hex_escape();

  const char* s_;
  std::size_t n_;
  std::size_t i_ = 0;
  int remaining_depth_ = max_nesting_depth + 1;
};

// Checks that bytes are well-formed UTF-8.
bool valid_utf8(std::string_view s) noexcept;

}  // namespace qv::json::detail
