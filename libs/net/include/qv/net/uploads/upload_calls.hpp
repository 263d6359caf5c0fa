#pragma once
// Opening and abandoning a resumable upload of one file of a version, and the entry through which
// a synchronous step opens one.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "qv/core_types/common/error.hpp"
#include "qv/net/client/api_client.hpp"
#include "qv/net/uploads/upload_records.hpp"

namespace qv::net {

enum class UploadRole : std::uint8_t { Primary, Optional };

// "primary", "optional".
std::string_view upload_role_text(UploadRole role);

// The body of POST "/v1/versions/{id}/uploads".
struct UploadStartRequest {
  std::string filename;
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal characters, sent unchanged
  UploadRole role = UploadRole::Primary;
  bool operator==(const UploadStartRequest&) const = default;
};

// The types an extra file of a version may have, as the refusal names them.
inline constexpr std::string_view kExtraFileTypes = "zip, pdf, txt, md, ini, json, png, jpg, jpeg";

// {"filename","size","sha256","role"}
std::string upload_start_body(const UploadStartRequest& request);

// POST "/v1/versions/{id}/uploads" (needs a signed-in user).
asio::awaitable<std::expected<UploadStartResponse, NetError>> start_version_upload(ApiClient client,
                                                                                  std::string version_id,
                                                                                  UploadStartRequest request);
// ApiClient::abort_upload (declared with the client) sends DELETE "/v1/uploads/{id}".

using UploadStartResult = std::expected<UploadStartResponse, NetError>;

// Runs start_version_upload on `tasks` from a helper thread and waits for it; for synchronous
// callers outside the runtime's threads. The value is exactly what start_version_upload completed
// with. A helper thread that cannot start or fails instead of returning stops the program
// ("upload helper thread panicked").
UploadStartResult start_version_upload_blocking(asio::any_io_executor tasks, ApiClient client, std::string version_id,
                                                UploadStartRequest request);

}  // namespace qv::net
