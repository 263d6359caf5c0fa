#pragma once
// One visitor made of several lambdas, for std::visit over the error variants.

namespace qv::platform {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace qv::platform
