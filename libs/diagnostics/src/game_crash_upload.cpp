#include "qv/diagnostics/game_crash_upload.hpp"

#include <algorithm>

#include <fmt/format.h>

#include <asio/use_awaitable.hpp>

#include "qv/diagnostics/report_folders.hpp"
#include "qv/diagnostics/report_sender.hpp"
#include "qv/platform/http/http_async.hpp"
#include "qv/platform/http/url.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::diagnostics {

namespace {

using PassResult = std::expected<void, std::string>;

bool has_json_extension(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return name.substr(dot + 1) == "json";
}

std::string cutoff_day(platform::TimePoint now) {
  const auto cut = now - std::chrono::seconds(2'592'000);
  const std::string text = platform::format_rfc3339(cut, 0);  // YYYY-MM-DDT...
  return text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2);
}

}  // namespace

std::vector<std::filesystem::path> prune_game_crash_days(const std::filesystem::path& folder) {
  return prune_game_crash_days(folder, platform::now());
}

std::vector<std::filesystem::path> prune_game_crash_days(const std::filesystem::path& folder, platform::TimePoint now) {
  // Listing failures stay unlogged; the refusal of a folder another user could change is said,
  // since the reports there would otherwise never be sent or pruned without a word.
  if (auto unsafe = unsafe_report_folder(folder)) {
    platform::log_warn("qv_app::backend::real", "not reading the game crash reports", {{"error", *unsafe}});
    return {};
  }
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return {};
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (has_json_extension(it->path().filename().native())) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.filename().native() > b.filename().native(); });
  const std::string cutoff = cutoff_day(now);
  std::vector<std::filesystem::path> kept;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string name = files[i].filename().native();
    bool remove = i >= 30;
    if (!remove && name.size() >= 8 && platform::is_valid_utf8(name)) {
      // The eighth byte must end a character.
      const bool boundary = name.size() == 8 || (static_cast<unsigned char>(name[8]) & 0xC0) != 0x80;
      if (boundary && name.compare(0, 8, cutoff) < 0) remove = true;
    }
    if (remove) {
      std::error_code ignored;
      std::filesystem::remove(files[i], ignored);
      continue;
    }
    kept.push_back(files[i]);
  }
  std::reverse(kept.begin(), kept.end());
  return kept;
}

std::optional<game_crash::Consent> read_game_crash_setting(core_types::LibraryRepo& repo, const std::string& account_id) {
  auto value = repo.get_setting(fmt::format("app.gameCrashReports.{}", account_id));
  if (!value) return std::nullopt;
  if (!*value) return game_crash::Consent{account_id, "default"};
  if (const auto* text = (*value)->as_string()) return game_crash::Consent{account_id, *text};
  return std::nullopt;
}

asio::awaitable<PassResult> upload_game_crash_report(std::filesystem::path folder, core_types::LibraryRepo& repo,
                                                     GameCrashUploadTarget target, GameCrashSession& session) {
  const auto work = prune_game_crash_days(folder);
  const auto user = session.current_user_id();
  if (!user) co_return PassResult{};
  const auto consent = read_game_crash_setting(repo, *user);
  if (!consent) co_return PassResult{};
  unsigned responses = 0;
  for (const auto& path : work) {
    auto bytes = read_file_prefix(path, 262'144);
    if (!bytes) continue;
    auto report = game_crash::read_game_crash_report(*bytes);
    if (!report) continue;
    if (!report->consent || *report->consent != *consent) continue;
    if (responses >= 10) co_return PassResult{};
    auto token = co_await session.access_token();
    if (!token) co_return PassResult{};
    const auto again = session.current_user_id();
    if (!again || *again != consent->account_id || read_game_crash_setting(repo, *again) != consent) {
      co_return PassResult{};
    }
    auto url = api_endpoint(target.api_base, "/v1/crash-reports/game");
    if (!url) co_return std::unexpected(fmt::format("bad API path {}: {}", "/v1/crash-reports/game", url.error()));
    // The bearer token never goes out over plain http to another machine, as for every request of
    // the web API: such an address ends the pass with the refusal's text.
    if (auto refusal = platform::web_api_address_refusal(*url)) co_return std::unexpected(std::move(*refusal));
    auto body = game_crash::game_crash_upload_body(*report, consent->account_id, target.install_id);
    if (!body) co_return std::unexpected(body.error());
    platform::http::Request request;
    request.method = "POST";
    request.url = *url;
    request.headers.push_back({"Authorization", "Bearer " + *token, true});
    request.headers.push_back({"Content-Type", "application/json"});
    request.headers.push_back({"Idempotency-Key", report->id});
    request.timeout = std::chrono::seconds(20);
    request.body = std::move(*body);
    // Named before the await: g++ 12 destroys a temporary of an awaited expression twice.
    auto sending = platform::http::async_send(target.http.http, target.http.blocking, std::move(request),
                                              asio::use_awaitable);
    auto response = co_await std::move(sending);
    if (!response) co_return std::unexpected(response.error().message);
    ++responses;
    const int status = response->status;
    if ((status >= 200 && status <= 299) || status == 400 || status == 413 || status == 422) {
      report->consent.reset();
      if (auto saved = game_crash::save_game_crash_report(path, *report); !saved) {
        co_return std::unexpected(saved.error().message);
      }
      continue;
    }
    if (status == 401) {
      co_await session.refresh_session();
      co_return PassResult{};
    }
    if (status == 403 || status == 404 || status == 409 || status == 429 || (status >= 500 && status <= 599)) {
      co_return PassResult{};
    }
    co_return std::unexpected(fmt::format("game crash report not accepted (HTTP {})", status));
  }
  co_return PassResult{};
}

}  // namespace qv::diagnostics
