#pragma once
// The start of the real backend: the services wired once over the data folder, or, when the
// wiring fails, recovery mode holding the cause, so that the window still opens, shows what went
// wrong and can reset the library.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "qv/backend/jobs/ui_event_sink.hpp"
#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/backend/real_backend/service_endpoints.hpp"
#include "qv/backend/settings/settings_value.hpp"
#include "qv/core_types/common/secret_store.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/store/recovery.hpp"

namespace qv::net {
class BrowserOpener;
}
namespace qv::platform {
class Sleeper;
}

namespace qv::backend {

// Why the wiring stopped, in one of two forms.
struct WiringError {
  // A finished English text: the data folder, the installation id, the API address, the HTTP
  // client and the like.
  struct Message {
    std::string text;
  };
  // library.db could not be opened or restored; a reset of the library may cure it.
  struct Store {
    store::LibraryOpenFailure failure;
  };

  WiringError(Message message) : form(std::move(message)) {}  // NOLINT: either form is the error
  WiringError(Store store) : form(std::move(store)) {}        // NOLINT

  std::variant<Message, Store> form;

  // The library error text of recovery mode: "library.db: {}" with the store's text, else the
  // message itself.
  std::string cause() const;
  // The failure of library.db when that is what stopped the wiring.
  const store::LibraryOpenFailure* store_failure() const;
};

// What tests replace: the credential store (unset: the system's secret service under "QuorvelVI")
// and where the transfer limits read from the settings are reported.
struct WiringOptions {
  std::shared_ptr<core_types::SecretStore> secrets;
  TransferLimits* limits = nullptr;
  std::shared_ptr<net::BrowserOpener> browser;  // unset: the desktop's default browser
  std::shared_ptr<platform::Sleeper> sleeper;   // account and upload waits; unset: the runtime's timer
  std::optional<std::chrono::milliseconds> api_request_timeout;  // the web API's whole-request limit; unset: 30 s
};

// The wiring, in order: the data folder (created), library.db (restored from a snapshot when
// damaged), the installation id, the web API's address and HTTP client, the telemetry, crash and
// usage senders (switched off), the web API and platform clients, the event hub, the download and
// upload managers with the transfer limits of the stored settings, the game support definition
// (its cache and the built-in one), the game service and the deploy engine, the sign-in client and
// the credential store, then the core services over the ports record. The managers and the token
// adapters run their work on `runtime`.
std::expected<WiredServices, WiringError> wire_real_backend(const std::shared_ptr<UiEventSink>& sink,
                                                            const shell_core::StartupConfig& config,
                                                            const ServiceOverrides& overrides,
                                                            platform::Runtime& runtime,
                                                            const WiringOptions& options = {});

// Never fails. A failed wiring is logged as "the real backend couldn't start: {}" and gives a
// backend in recovery mode. An open one settles the reporting defaults (once per library) and
// hooks itself, weakly, to the hub's sign-in changes. The backend runs on `runtime`,
// which outlives it.
RealBackendHandle start_real_backend(const std::shared_ptr<UiEventSink>& sink, const shell_core::StartupConfig& config,
                                     const ServiceOverrides& overrides, platform::Runtime& runtime,
                                     const WiringOptions& options = {});

}  // namespace qv::backend
