#pragma once
// Sending an HTTP request from a coroutine: the transfer runs on the executor given (the runtime's
// transfer pool) and the awaiting coroutine resumes on its own executor with the result. Cancelling the awaiting
// operation (asio's per-operation cancellation, e.g. a timeout or a lost race) stops the transfer.
#include <atomic>
#include <expected>
#include <memory>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/dispatch.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>

#include "qv/platform/http/http_client.hpp"

namespace qv::platform::http {

using SendResult = std::expected<Response, Error>;

template <typename CompletionToken>
auto async_send(std::shared_ptr<const Client> client, asio::any_io_executor blocking, Request request,
                CompletionToken&& token) {
  return asio::async_initiate<CompletionToken, void(SendResult)>(
      [](auto handler, std::shared_ptr<const Client> client, asio::any_io_executor blocking, Request request) {
        auto abort = std::make_shared<std::atomic<bool>>(false);
        request.abort = abort;  // the operation's own flag, set by its cancellation
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) {
          // The request's interrupter, when it has one, stops the transfer at once: its sockets
          // and any wait of its body source.
          slot.assign([abort, interrupter = request.interrupter](asio::cancellation_type) {
            abort->store(true);
            if (interrupter) interrupter->interrupt();
          });
        }
        auto home = asio::prefer(asio::get_associated_executor(handler, blocking),
                                 asio::execution::outstanding_work.tracked);
        asio::post(blocking, [client = std::move(client), request = std::move(request), handler = std::move(handler),
                              home = std::move(home)]() mutable {
          SendResult result = client->send(request);
          asio::dispatch(home, [handler = std::move(handler), result = std::move(result)]() mutable {
            auto slot = asio::get_associated_cancellation_slot(handler);
            if (slot.is_connected()) slot.clear();
            std::move(handler)(std::move(result));
          });
        });
      },
      token, std::move(client), std::move(blocking), std::move(request));
}

}  // namespace qv::platform::http
