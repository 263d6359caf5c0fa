#include "qv/backend/shared/reshape.hpp"

#include <fmt/format.h>

namespace qv::backend {

AppError unexpected_data_shape(const json::Error& error) {
  return AppError{ErrorCode::Internal, fmt::format("unexpected data shape: {}", error.to_string()), std::nullopt};
}

}  // namespace qv::backend
