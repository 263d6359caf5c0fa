#pragma once
// How one package relates to another it names: needs it, can use it, or must not meet it.

#include <cstdint>

namespace qv::core {

enum class DependencyRelation : std::uint8_t { Required, Optional, Incompatible };

}  // namespace qv::core
