#include "qv/net/uploads/upload_calls.hpp"

#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include <asio/use_future.hpp>

#include "qv/net/client/reply_decoders.hpp"
#include "qv/net/client/request_bodies.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/panic.hpp"

namespace qv::net {

std::string_view upload_role_text(UploadRole role) { return role == UploadRole::Optional ? "optional" : "primary"; }

std::string upload_start_body(const UploadStartRequest& request) {
  std::string out;
  ObjectWriter w(out);
  write_json_text_field(w, "filename", request.filename);
  json::write_unsigned(request.size, w.key("size"));
  write_json_text_field(w, "sha256", request.sha256);
  write_json_text_field(w, "role", upload_role_text(request.role));
  w.finish();
  return out;
}

asio::awaitable<std::expected<UploadStartResponse, NetError>> start_version_upload(ApiClient client,
                                                                                  std::string version_id,
                                                                                  UploadStartRequest request) {
  auto path = "/v1/versions/" + urlencode_form_value(version_id) + "/uploads";
  auto answer = co_await client.request("POST", std::move(path), upload_start_body(request), true);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return decode_record_body<UploadStartResponse>(*answer);
}

asio::awaitable<std::expected<void, NetError>> ApiClient::abort_upload(std::string upload_id) const {
  auto answer = co_await send("DELETE", "/v1/uploads/" + urlencode_form_value(upload_id), true);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return std::expected<void, NetError>{};
}

UploadStartResult start_version_upload_blocking(asio::any_io_executor tasks, ApiClient client, std::string version_id,
                                                UploadStartRequest request) {
  std::optional<UploadStartResult> result;
  bool helper_failed = false;
  try {
    std::thread helper([&] {
      try {
        result = platform::spawn(tasks, start_version_upload(std::move(client), std::move(version_id), std::move(request)),
                                asio::use_future)
                     .get();
      } catch (...) {
        helper_failed = true;
      }
    });
    helper.join();
  } catch (const std::system_error&) {
    helper_failed = true;
  }
  // The helper has no failure of its own: one that cannot start, or fails instead of returning,
  // is a broken invariant of the program.
  if (helper_failed || !result) platform::panic("upload helper thread panicked");
  return std::move(*result);
}

}  // namespace qv::net
