#include "qv/commands/program/app_commands.hpp"

#include "qv/backend/backend.hpp"
#include "qv/backend/real_backend/run_blocking.hpp"
#include "qv/backend/shared/app_error_conversions.hpp"
#include "qv/backend/shared/diagnostics_errors.hpp"
#include "qv/commands/command_replies.hpp"
#include "qv/diagnostics/crash_capture.hpp"
#include "qv/diagnostics/diagnostics_export.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/unicode.hpp"

// The page's error record: "source" (absent: empty; null refused), "message" (required), then the
// three optional texts; as an array, the first two are needed.
template <>
struct qv::json::Record<qv::diagnostics::UiError> {
  using T = qv::diagnostics::UiError;
  static constexpr std::string_view name = "UiError";
  static constexpr auto fields = std::tuple{
      json::field("source", &T::source, json::optional_key),
      json::field("message", &T::message),
      json::field("stack", &T::stack),
      json::field("location", &T::location),
      json::field("componentStack", &T::component_stack),
  };
};

namespace qv::commands {

namespace {

using AppOutcome = std::expected<CommandResult, ArgsError>;

struct AppCommandContext {
  AppState& state;
  platform::Runtime& runtime;
  platform::EnvLookup env;
  diagnostics::UiErrorLimiter& limiter;
  MonotonicClock clock;
};

asio::awaitable<AppOutcome> app_info_body(std::shared_ptr<AppCommandContext> context, CommandInput) {
  co_return reply_text(backend::app_info_to_text(backend::build_app_info(context->state.config(), *context->state.backend(),
                                                                context->env)));
}

// false also when the recording's limiter refuses a new error (at most 5 a run, 2 seconds apart):
// the limiter belongs to the recording of UI errors, whose own rule it is; the command's account
// speaks only of an error already recorded.
asio::awaitable<AppOutcome> ui_crash_report_body(std::shared_ptr<AppCommandContext> context, CommandInput in) {
  auto error = in.args.required<diagnostics::UiError>("error");
  if (!error) co_return std::unexpected(std::move(error.error()));
  const auto& config = context->state.config();
  auto step = backend::run_blocking(
      context->runtime, [context, data_dir = config.data_dir, version = config.app_version,
       channel = std::string(shell_core::channel_text(config.channel)),
       ui_error = std::move(*error)]() -> std::expected<bool, backend::AppError> {
        auto recorded =
            diagnostics::record_ui_error(context->limiter, context->clock(), data_dir, version, channel, ui_error);
        if (!recorded) return std::unexpected(backend::app_error_from_io(recorded.error().code));
        return *recorded;
      }, "the crash report");
  auto stored = co_await std::move(step);
  co_return reply_with(std::move(stored), [](bool written) { return json::JsonValue(written); });
}

asio::awaitable<AppOutcome> diagnostics_export_body(std::shared_ptr<AppCommandContext> context, CommandInput) {
  auto backend = context->state.backend();
  const auto& config = context->state.config();
  json::JsonValue facts = backend::app_info_to_json(backend::build_app_info(config, *backend, context->env));
  // The program facts go to the bundle writer here, not into the backend's operation: the
  // program-facts rules say the backend's export receives them with the target path, while the
  // backend interface and the export's own rules give that operation no arguments and the summary
  // as its only answer. One signature can't be both; the interface's holds, the facts still reach
  // the bundle.
  auto summarising = backend->diagnostics_export();
  auto summary = co_await std::move(summarising);
  // The real backend folds every failure into its summary; another answer still gets a bundle.
  json::JsonValue summary_value = summary ? std::move(*summary) : diagnostics::library_summary_error(summary.error().message);
  auto step = backend::run_blocking(
      context->runtime, [target = config.data_dir / "diagnostics", logs = config.logs_dir, crashes = config.data_dir / "crash-reports",
       facts = std::move(facts), summary_value = std::move(summary_value)]()
          -> std::expected<std::filesystem::path, backend::AppError> {
        auto written = diagnostics::export_diagnostics_zip(target, logs, crashes, facts, summary_value);
        if (!written) return std::unexpected(backend::app_error_from_diagnostics(written.error()));
        return std::move(*written);
      }, "the diagnostics export");
  auto path = co_await std::move(step);
  co_return reply_with(std::move(path), [](const std::filesystem::path& p) {
    return json::JsonValue(json::Object{{"path", platform::utf8_lossy(p.native())}});
  });
}

asio::awaitable<AppOutcome> diagnostics_share_body(std::shared_ptr<AppCommandContext> context, CommandInput) {
  auto backend = context->state.backend();
  auto sharing = backend->diagnostics_share();
  auto id = co_await std::move(sharing);
  co_return reply_with(std::move(id), [](const std::string& report) { return json::JsonValue(report); });
}

}  // namespace

void add_app_commands(CommandTable& table, AppState& state, platform::Runtime& runtime, platform::EnvLookup env,
                      diagnostics::UiErrorLimiter& limiter, MonotonicClock clock) {
  auto context = std::make_shared<AppCommandContext>(state, runtime, std::move(env), limiter, std::move(clock));
  table.add_async("app_info", [context](CommandInput in) { return app_info_body(context, std::move(in)); });
  table.add_async("ui_crash_report", [context](CommandInput in) { return ui_crash_report_body(context, std::move(in)); });
  table.add_async("diagnostics_export",
                  [context](CommandInput in) { return diagnostics_export_body(context, std::move(in)); });
  table.add_async("diagnostics_share",
                  [context](CommandInput in) { return diagnostics_share_body(context, std::move(in)); });
}

}  // namespace qv::commands
