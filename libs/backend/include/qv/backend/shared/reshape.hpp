#pragma once
// Handing a value from one layer to another through its JSON form: the value written as JSON and
// read back as the other layer's record or enumeration. A value that does not read back is
// INTERNAL "unexpected data shape: {}" with the reader's message.
#include <expected>
#include <utility>

#include "qv/backend/shared/app_error.hpp"
#include "qv/platform/json/record.hpp"

namespace qv::backend {

// The reader's error as the operations answer it: INTERNAL "unexpected data shape: {}", no details.
AppError unexpected_data_shape(const json::Error& error);

// Reads a record from a JSON value (a reply's body, or a record written as a value); a failure is
// INTERNAL "unexpected data shape: {}".
template <class T>
std::expected<T, AppError> reshape(const json::JsonValue& source) {
  auto read = json::from_value<T>(source);
  if (!read) return std::unexpected(unexpected_data_shape(read.error()));
  return std::move(*read);
}

}  // namespace qv::backend
