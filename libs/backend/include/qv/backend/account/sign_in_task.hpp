#pragma once
// The sign-in through the browser, run as its own task beside the sign-in command, which answers
// with the first change of the state: the page follows the rest through "auth://state", a failure
// too. Its outcome is logged ("sign-in finished: {}" with the state's name, or "sign-in failed:
// {}"); a failed or cancelled sign-in puts the previous state back. A sign-in that finished while
// the library is open ends with the account check (load_me_with_refresh): an account that completed
// its profile meanwhile is then signed in.
#include <memory>

#include <asio/awaitable.hpp>

#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/core/session/auth_service.hpp"

namespace qv::backend {

// The sign-in's background task (`run_sign_in` to the account operations that start it).
asio::awaitable<void> run_sign_in_task(std::shared_ptr<core::AuthService> auth, RealBackendHandle backend);

}  // namespace qv::backend
