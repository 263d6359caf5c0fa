#include "qv/gsd/refresh.hpp"

#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

#include "debug_text.hpp"
#include "qv/gsd/fetch.hpp"
#include "qv/gsd/service.hpp"
#include "qv/platform/log.hpp"

namespace qv::gsd {

namespace {

constexpr std::string_view kRefreshLog = "qv_gsd::service";

std::string debug_opt(const std::optional<std::uint64_t>& v) {
  return v ? fmt::format("Some({})", *v) : std::string("None");
}

struct Snapshot {
  GsdChannel channel;
  std::optional<std::string> etag;
  std::optional<std::uint64_t> active;
  std::optional<std::string> tag_to_send;
};

GsdResult<RefreshOutcome> keep_last_known_good(const Snapshot& snap, GsdError error) {
  if (!snap.active) return std::unexpected(std::move(error));
  platform::log_warn(kRefreshLog, "GSD refresh failed; keeping last-known-good",
                     {{"error", error.message()}, {"revision", *snap.active}});
  return RefreshOutcome{RefreshOutcome::KeptLastKnownGood{*snap.active, error.message(), classify_refresh_failure(error)}};
}

}  // namespace

std::string RefreshFailure::debug() const {
  switch (kind) {
    case Kind::Offline: return "Offline";
    case Kind::Status: return fmt::format("Status({})", status);
    case Kind::Rejected: return "Rejected";
  }
  return "Rejected";
}

std::string RefreshOutcome::debug() const {
  if (auto* v = std::get_if<Unchanged>(&value)) return fmt::format("Unchanged {{ revision: {} }}", v->revision);
  if (auto* v = std::get_if<Updated>(&value)) {
    return fmt::format("Updated {{ from: {}, to: {} }}", debug_opt(v->from), v->to);
  }
  if (auto* v = std::get_if<KeptLastKnownGood>(&value)) {
    return fmt::format("KeptLastKnownGood {{ revision: {}, error: {}, failure: {} }}", v->revision,
                       detail::quoted(v->error), v->failure.debug());
  }
  const auto& v = std::get<AppTooOld>(value);
  return fmt::format("AppTooOld {{ revision: {}, offered: {}, min_app_version: {} }}", debug_opt(v.revision), v.offered,
                     detail::quoted(v.min_app_version));
}

std::string GsdChange::debug() const {
  return fmt::format("GsdChange {{ previous_revision: {}, revision: {}, changed: {} }}", debug_opt(previous_revision),
                     revision, changed);
}

RefreshFailure classify_refresh_failure(const GsdError& error) {
  if (error.is<gsd_error::Http>()) return {RefreshFailure::Kind::Offline, 0};
  if (auto* s = error.get_if<gsd_error::Status>()) {
    if (s->status == 429 || (s->status >= 500 && s->status <= 599)) return {RefreshFailure::Kind::Offline, 0};
    return {RefreshFailure::Kind::Status, s->status};
  }
  return {RefreshFailure::Kind::Rejected, 0};
}

GsdResult<RefreshOutcome> refresh_gsd(GsdService& service, const std::optional<std::string>& access_token) {
  Snapshot snap;
  {
    std::shared_lock lock(service.mutex());
    const auto& st = service.state_unlocked();
    snap.channel = st.channel;
    snap.etag = st.etag;
    if (st.current) snap.active = st.current->envelope.revision;
    if (snap.active) snap.tag_to_send = snap.etag;
  }

  auto fetched = fetch_gsd(service.fetch_client(), service.game(), snap.channel, snap.tag_to_send, access_token);
  if (!fetched) return keep_last_known_good(snap, std::move(fetched.error()));
  if (std::holds_alternative<GsdFetch::NotModified>(fetched->answer)) {
    if (snap.active) return RefreshOutcome{RefreshOutcome::Unchanged{*snap.active}};
    return std::unexpected(gsd_error::NotAvailable{service.game(), std::string(channel_name(snap.channel))});
  }
  auto& got = std::get<GsdFetch::Fetched>(fetched->answer);

  auto verified = verify_envelope(got.envelope, service.trust(), false);
  if (!verified) return keep_last_known_good(snap, std::move(verified.error()));
  const std::uint64_t revision = verified->envelope.revision;

  if (snap.active && revision < *snap.active) {
    return keep_last_known_good(snap, gsd_error::RevisionRollback{revision, *snap.active});
  }

  if (snap.active && revision == *snap.active) {
    std::optional<VerifiedGsd> to_write;
    {
      auto lock = lock_gsd_service(service);
      auto& st = service.state_unlocked();
      if (st.channel != snap.channel) return RefreshOutcome{RefreshOutcome::Unchanged{*snap.active}};
      // The revision is what counts: its first body stays in use, and the fetched copy replaces it
      // only when the bodies are the same text (it may bring another signature or key list). The
      // entity tag is the answer's either way, so that the next request is a conditional one and
      // the service does not send and the program verify the same revision again at every refresh.
      st.etag = got.etag;
      if (st.current && st.current->envelope.body == verified->envelope.body) st.current = std::move(*verified);
      if (st.current) to_write = *st.current;
    }
    if (to_write) (void)service.cache().write(*to_write, got.etag);
    return RefreshOutcome{RefreshOutcome::Unchanged{*snap.active}};
  }

  if (auto usable = check_definition_usable(*verified, service.app_version()); !usable) {
    if (auto* old = usable.error().get_if<gsd_error::AppTooOld>()) {
      platform::log_warn(kRefreshLog, "GSD revision needs a newer app; keeping the current one",
                         {{"game", service.game()},
                          {"channel", channel_name(snap.channel)},
                          {"offered", revision},
                          {"required", old->required},
                          {"app", service.app_version().to_string()}});
      {
        auto lock = lock_gsd_service(service);
        auto& st = service.state_unlocked();
        if (st.channel == snap.channel) st.requires_app = old->required;
      }
      return RefreshOutcome{RefreshOutcome::AppTooOld{snap.active, revision, old->required}};
    }
    return keep_last_known_good(snap, std::move(usable.error()));
  }

  if (auto written = service.cache().write(*verified, got.etag); !written) return std::unexpected(written.error());

  auto lock = lock_gsd_service(service);
  auto& st = service.state_unlocked();
  if (st.channel != snap.channel) {
    return RefreshOutcome{RefreshOutcome::Unchanged{st.current ? st.current->envelope.revision : 0}};
  }
  st.current = std::move(*verified);
  st.etag = got.etag;
  st.requires_app.reset();
  std::string from = snap.active ? std::to_string(*snap.active) : std::string();
  if (snap.active) {
    platform::log_info(kRefreshLog, "activated new GSD revision",
                       {{"game", service.game()}, {"channel", channel_name(snap.channel)}, {"from", from},
                        {"to", revision}});
  } else {
    platform::log_info(kRefreshLog, "activated new GSD revision",
                       {{"game", service.game()}, {"channel", channel_name(snap.channel)}, {"to", revision}});
  }
  return RefreshOutcome{RefreshOutcome::Updated{snap.active, revision}};
}

core_types::CoreResult<GsdChange> refresh_answer_to_change(const GsdResult<RefreshOutcome>& answer) {
  if (!answer) return std::unexpected(gsd_error_to_core(answer.error()));
  const auto& v = answer->value;
  if (auto* u = std::get_if<RefreshOutcome::Updated>(&v)) return GsdChange{u->from, u->to, true};
  if (auto* u = std::get_if<RefreshOutcome::Unchanged>(&v)) return GsdChange{u->revision, u->revision, false};
  if (auto* a = std::get_if<RefreshOutcome::AppTooOld>(&v)) {
    if (a->revision) return GsdChange{a->revision, *a->revision, false};
    return std::unexpected(core_types::CoreError::conflict(fmt::format(
        "game support revision {} needs Quorvel VI {} or newer. Update the app.", a->offered, a->min_app_version)));
  }
  const auto& k = std::get<RefreshOutcome::KeptLastKnownGood>(v);
  std::string message =
      fmt::format("couldn't refresh the game support definition (still using revision {}): {}", k.revision, k.error);
  switch (k.failure.kind) {
    case RefreshFailure::Kind::Offline: return std::unexpected(core_types::CoreError::offline(std::move(message)));
    case RefreshFailure::Kind::Status:
      if (k.failure.status == 401 || k.failure.status == 403) {
        return std::unexpected(core_types::CoreError::permission_denied(std::move(message)));
      }
      return std::unexpected(core_types::CoreError::platform(k.failure.status, std::move(message)));
    case RefreshFailure::Kind::Rejected: break;
  }
  return std::unexpected(core_types::CoreError::internal(std::move(message)));
}

}  // namespace qv::gsd
