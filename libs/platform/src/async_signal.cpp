#include "qv/platform/async/async_signal.hpp"

#include <system_error>

#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

namespace qv::platform {

asio::awaitable<bool> AsyncSignal::wait() {
  std::error_code ec;
  co_await async_wait(asio::redirect_error(asio::use_awaitable, ec));
  co_return !ec;
}

}  // namespace qv::platform
