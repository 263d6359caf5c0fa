#pragma once
// The queue of package downloads. The core declares what it calls of it; the application
// wiring hands it an implementation.

namespace qv::core {

class DownloadQueue {
 public:
  virtual ~DownloadQueue() = default;
};

}  // namespace qv::core
