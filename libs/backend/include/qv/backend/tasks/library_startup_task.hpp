#pragma once
// The library start-up, once per run: the stored sign-in session is restored (callers of the
// sign-in state wait for its first state only) and renewed, the game support definition refresh
// loop starts, a sign-in that waits for a profile is completed when the web service knows one, and
// every install whose download was under way when the program stopped continues as a
// download-and-install job.
#include <functional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/core/install/download_queue.hpp"

namespace qv::backend {

// The downloads to continue, in list order: queued, downloading or verifying ones that the
// download queue cannot continue by itself (no waiter of its own).
std::vector<core::DownloadEntry> interrupted_installs(const std::vector<core::DownloadEntry>& entries,
                                                      const std::function<bool(const std::string&)>& can_resume);

// Nothing in recovery mode. Logs "session: {}" with the state's name, or "session restore failed:
// {}", and "continuing an interrupted install" with the field `download` for each continued one.
asio::awaitable<void> run_library_startup(RealBackendHandle backend);

}  // namespace qv::backend
