#pragma once
// The sign-in through the browser, run as its own task so that the sign-in command answers once
// the browser shows the provider's page (`started`, core::AuthService::sign_in): the page follows
// the rest through "auth://state". Its outcome is logged ("sign-in finished: {}"
// with the state's name, or "sign-in failed: {}"); a cancelled sign-in puts the previous state back.
#include <functional>
#include <memory>

#include <asio/awaitable.hpp>

#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/core/session/auth_service.hpp"

namespace qv::backend {

// After a successful sign-in, while the library is open: reads the account once more (an account
// that completed its profile meanwhile is then signed in). Absent until the account operations
// are wired.
using LoadMe = std::function<asio::awaitable<void>()>;

asio::awaitable<void> run_sign_in_task(std::shared_ptr<core::AuthService> auth, RealBackendHandle backend,
                                       LoadMe load_me_with_refresh, core::AuthService::SignInStarted started = {});

}  // namespace qv::backend
