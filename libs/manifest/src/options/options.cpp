#include "qv/manifest/options/options.hpp"

#include <fmt/format.h>

namespace qv::manifest {

const char* ModOption::type_name() const {
  switch (kind.index()) {
    case 0: return "toggle";
    case 1: return "choice";
    default: return "multi";
  }
}

std::string OptionValueError::message() const {
  switch (kind) {
    case Kind::UnknownOption: return fmt::format("unknown option `{}`", option_id);
    case Kind::WrongType: return fmt::format("option `{}` expects {}", option_id, detail);
    case Kind::NoSuchChoice:
      return fmt::format("option `{}` has no choice `{}`", option_id, detail);
  }
  return {};
}

}  // namespace qv::manifest
