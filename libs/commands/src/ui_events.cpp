#include "qv/commands/ui_events.hpp"

#include <exception>
#include <stdexcept>
#include <vector>

#include "qv/backend/jobs/job_kind.hpp"
#include "qv/backend/shared/value_writers.hpp"
#include "qv/backend/studio/studio_record_writers.hpp"
#include "qv/commands/reply_writers.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"

namespace qv::commands {
namespace {

constexpr std::string_view kUiEventsLog = "qv_app::events";

class ShellSink final : public EventSink {
 public:
  explicit ShellSink(EventBroadcast broadcast) : broadcast_(std::move(broadcast)) {}
  void emit(std::string_view event, json::JsonValue payload) override {
    std::expected<void, std::string> sent;
    try {
      if (broadcast_) {
        // Room for a progress report at once: a deploy sends one for every file.
        std::string text;
        text.reserve(256);
        json::write_compact(payload, text);
        sent = broadcast_(event, text);
      }
    } catch (const std::exception& e) {
      sent = std::unexpected(std::string(e.what()));
    }
    if (!sent) {
      platform::log_warn(kUiEventsLog, "failed to emit event", {{"event", std::string(event)}, {"error", sent.error()}});
    }
  }

  // The text of the report written at once, the same bytes as its JSON value written out (members
  // in key order): a deploy or a restore reports every file, on the thread that places or removes
  // them. Through the value (a list of members, copies of the job id and of the message, then a
  // walk of it), making and writing the event took 78-82 samples on the deploy road bench at
  // 100,000 files on tmpfs (six deploys and six restores, perf at 150 Hz), written here 35: a
  // report from the job's throttle to the shell 0.53 -> 0.33 us, about 20 ms a job of 100,000 files.
  void emit_job_progress(const backend::JobProgress& p) override {
    const std::string_view event = event_name::job_progress;
    std::expected<void, std::string> sent;
    try {
      if (broadcast_) {
        std::string text;
        text.reserve(64 + p.job_id.size() + p.message.size());
        text += R"({"done":)";
        json::write_unsigned(p.done, text);
        text += R"(,"jobId":)";
        json::write_string(p.job_id, text);
        text += R"(,"kind":)";
        json::write_string(backend::job_kind_name(p.kind), text);
        text += R"(,"message":)";
        json::write_string(p.message, text);
        text += R"(,"total":)";
        json::write_unsigned(p.total, text);
        text += '}';
        sent = broadcast_(event, text);
      }
    } catch (const std::exception& e) {
      sent = std::unexpected(std::string(e.what()));
    }
    if (!sent) {
      platform::log_warn(kUiEventsLog, "failed to emit event", {{"event", std::string(event)}, {"error", sent.error()}});
    }
  }

 private:
  EventBroadcast broadcast_;
};

}  // namespace

std::shared_ptr<EventSink> emit_event_value(EventBroadcast broadcast) {
  return std::make_shared<ShellSink>(std::move(broadcast));
}

json::JsonValue version_status_event_value(const VersionStatusEvent& event) {
  return json::Object{{"versionId", event.version_id}, {"status", backend::version_status_to_value(event.status)}};
}

json::JsonValue auth_state_event_value(const backend::AuthState& state) {
  // The object the sign-in commands answer with, read back as a value: one writer of the state.
  auto value = json::parse(auth_state_to_json(state));
  if (!value) throw std::runtime_error("auth state: " + std::string(value.error().message));
  return std::move(*value);
}

json::JsonValue game_state_event_value(const backend::GameState& state) {
  return json::Object{{"installId", state.install_id},
                      {"running", state.running},
                      {"build", backend::game_build_to_json(backend::core_build_state(state.build))}};
}

json::JsonValue job_progress_event_value(const JobProgress& p) {
  // Built in key order from values made in place: a deploy reports every file, and sorting and
  // copying the members of each report was the largest share of what a report cost the deploy's
  // own thread (profiled at 100,000 files: 9 % of its apply time before, 3 % now).
  std::vector<json::Member> members;
  members.reserve(5);
  members.push_back({"done", json::JsonValue(p.done)});
  members.push_back({"jobId", json::JsonValue(p.job_id)});
  members.push_back({"kind", backend::job_kind_to_json_value(p.kind)});
  members.push_back({"message", json::JsonValue(p.message)});
  members.push_back({"total", json::JsonValue(p.total)});
  return json::Object::from_members(std::move(members));
}

json::JsonValue job_finished_event_value(const JobFinished& f) {
  json::Object o{{"jobId", f.job_id}, {"ok", f.ok}};
  if (!f.ok) {
    o.insert_or_assign("error", f.error ? backend::app_error_to_json(*f.error) : json::JsonValue(nullptr));
  }
  return o;
}

template <class Build>
void UiEvents::send(std::string_view event, Build&& build) const {
  json::JsonValue payload;
  try {
    payload = build();
  } catch (const std::exception& e) {
    platform::log_error(kUiEventsLog, "failed to serialize event payload",
                        {{"event", std::string(event)}, {"error", std::string(e.what())}});
    return;
  }
  if (sink_) sink_->emit(event, std::move(payload));
}

void UiEvents::emit_auth_state(const backend::AuthState& state) const {
  send(event_name::auth_state, [&] { return auth_state_event_value(state); });
}

void UiEvents::emit_game_state(const backend::GameState& state) const {
  send(event_name::game_state, [&] { return game_state_event_value(state); });
}

void EventSink::emit_job_progress(const JobProgress& progress) {
  json::JsonValue payload;
  try {
    payload = job_progress_event_value(progress);
  } catch (const std::exception& e) {
    platform::log_error(kUiEventsLog, "failed to serialize event payload",
                        {{"event", std::string(event_name::job_progress)}, {"error", std::string(e.what())}});
    return;
  }
  emit(event_name::job_progress, std::move(payload));
}

void UiEvents::emit_job_progress_event(const JobProgress& progress) const {
  if (sink_) sink_->emit_job_progress(progress);
}

void UiEvents::emit_job_finished(const JobFinished& finished) const {
  send(event_name::job_finished, [&] { return job_finished_event_value(finished); });
}

void UiEvents::emit_studio_upload(const backend::UploadState& upload) const {
  send(event_name::studio_upload, [&] { return backend::upload_state_to_value(upload); });
}

void UiEvents::emit_library_changed(std::string_view install_id, std::vector<std::string> refs) const {
  send(event_name::library_changed, [&] {
    json::Array list;
    list.reserve(refs.size());
    for (auto& r : refs) list.emplace_back(std::move(r));
    return json::JsonValue(json::Object{{"installId", install_id}, {"refs", std::move(list)}});
  });
}

void UiEvents::emit_downloads_changed(const std::vector<core_types::DownloadItem>& items) const {
  send(event_name::downloads_changed, [&] {
    // The queue's items are written by the download queue's own writer, then taken as a value.
    std::string text;
    core_types::write_download_items_json(items, text);
    auto list = json::parse(text);
    if (!list) throw std::runtime_error("download items: " + std::string(list.error().message));
    return json::JsonValue(json::Object{{"items", std::move(*list)}});
  });
}

void UiEvents::emit_app_update_available(const AppUpdateAvailable& update) const {
  send(event_name::app_update_available, [&] {
    return json::JsonValue(json::Object{{"version", update.version},
                                    {"notes", update.notes},
                                    {"critical", update.critical},
                                    {"forced", update.forced}});
  });
}

void UiEvents::emit_studio_version_status(std::string_view version_id, const backend::VersionStatus& status) const {
  send(event_name::studio_version_status,
       [&] { return version_status_event_value(VersionStatusEvent{std::string(version_id), status}); });
}

void UiEvents::emit_deep_link(const DeepLink& link) const {
  send(event_name::deep_link_received, [&] { return deep_link_to_json(link); });
}

void UiEvents::emit_new_deep_link_urls(const std::vector<std::string>& urls) const {
  send(event_name::new_deep_link_urls, [&] {
    json::Array list;
    for (const auto& url : urls) list.emplace_back(url);
    return json::JsonValue(std::move(list));
  });
}

}  // namespace qv::commands
