#pragma once
// The check of one option value the page sends for a mod's option or a launch method's option
// against the option's type and choices.
#include <expected>

#include "qv/backend/library_records/mod_options.hpp"
#include "qv/backend/shared/app_error.hpp"

namespace qv::demo {

// Nothing when the value fits: a toggle takes true or false, a choice one of its choice values
// (byte for byte), a multi a list of its choice values (the empty list included). Otherwise
// VALIDATION "Invalid value for option \"{label}\".".
std::expected<void, backend::AppError> check_demo_option_value(const backend::ModOption& option,
                                                               const backend::OptionValue& value);

}  // namespace qv::demo
