#pragma once
// The definition service: the active definition of the program's one game for the channel it
// follows, behind one reader-writer lock.
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

#include "qv/gsd/cache.hpp"
#include "qv/gsd/channel.hpp"
#include "qv/gsd/error.hpp"
#include "qv/gsd/trust.hpp"
#include "qv/gsd/verify.hpp"
#include "qv/platform/http/http_client.hpp"
#include "qv/platform/semver.hpp"

namespace qv::gsd {

// The HTTP client and the web API's base address the definition fetch uses.
struct FetchClient {
  std::shared_ptr<const platform::http::Client> http;
  std::string base_url;
};

class GsdService {
 public:
  struct State {
    std::optional<VerifiedGsd> current;
    std::optional<std::string> etag;
    std::optional<std::string> requires_app;
    GsdChannel channel = GsdChannel::Stable;
  };

  // Loads the cache file of the game and channel, else the newest usable kept revision. An app
  // version text that is no version reads as 0.0.0. Never fails.
  GsdService(std::string game, GsdChannel channel, FetchClient fetch, std::filesystem::path cache_folder,
             TrustedKeys trust, std::string_view app_version);

  const std::string& game() const { return game_; }
  const FetchClient& fetch_client() const { return fetch_; }
  const GsdCache& cache() const { return cache_; }
  const TrustedKeys& trust() const { return trust_; }
  const platform::Version& app_version() const { return app_version_; }

  // The active definition document as a shared read-only copy, or none (the game layer's source).
  std::shared_ptr<const doc::Gsd> current_document() const;
  GsdChannel channel() const;
  // The program version that the newest refused revision demands, or none. The update status
  // command calls this required_app_version.
  std::optional<std::string> requires_app() const;
  // Follows another channel: reloads from the cache for it (possibly nothing) and clears the
  // demanded program version. Nothing happens for the current channel.
  void set_channel(GsdChannel channel);

  // The cache load with the usability test of this program's version.
  std::optional<CachedDefinition> load_cached(std::string_view game, GsdChannel channel) const;

  // The lock and state, for the refresh.
  std::shared_mutex& mutex() const { return mutex_; }
  State& state_unlocked() { return state_; }
  const State& state_unlocked() const { return state_; }

 private:
  friend GsdResult<VerifiedGsd> gsd_snapshot(const GsdService& service);
  friend GsdResult<bool> load_builtin_gsd(GsdService& service, const GsdEnvelope& envelope);

  std::string game_;
  FetchClient fetch_;
  GsdCache cache_;
  TrustedKeys trust_;
  platform::Version app_version_;
  mutable std::shared_mutex mutex_;
  State state_;
};

// The service's write lock, held for each change of its state (a channel switch, the built-in
// offer, the refresh's short updates); readers wait while it is held.
std::unique_lock<std::shared_mutex> lock_gsd_service(const GsdService& service);

// A copy of the active definition, or NotAvailable naming the game and the channel.
GsdResult<VerifiedGsd> gsd_snapshot(const GsdService& service);

// Offers the definition carried by the program: it becomes active (and is written to the cache
// without entity tag) only when it verifies, belongs to this game and channel, is newer than the
// active one and is usable by this version. The start-up wiring calls it `load_bundled_gsd`.
GsdResult<bool> load_builtin_gsd(GsdService& service, const GsdEnvelope& envelope);

}  // namespace qv::gsd
