#pragma once
// Runs one body inside one library transaction. The body's inputs sit in a one-shot holder: the
// body takes them on its first call, a second call fails; its result leaves through a slot that
// must be filled once the repository reports success.

#include <optional>
#include <utility>

#include "qv/core_types/common/error.hpp"
#include "qv/core_types/library/library_repo.hpp"

namespace qv::core {

using namespace qv::core_types;

// `body(LibraryRepo&) -> CoreResult<T>`; every error it returns rolls the whole transaction back.
template <class T, class Body>
CoreResult<T> run_in_transaction(LibraryRepo& repo, Body body) {
  std::optional<Body> holder(std::move(body));
  std::optional<T> slot;
  auto status = repo.transaction([&](LibraryRepo& tx) -> CoreResult<void> {
    if (!holder) return std::unexpected(CoreError::internal("transaction closure called twice"));
    Body taken = std::move(*holder);
    holder.reset();
    auto result = taken(tx);
    if (!result) return std::unexpected(std::move(result.error()));
    slot.emplace(std::move(*result));
    return {};
  });
  if (!status) return std::unexpected(std::move(status.error()));
  if (!slot) return std::unexpected(CoreError::internal("transaction closure was not called"));
  return std::move(*slot);
}

}  // namespace qv::core
