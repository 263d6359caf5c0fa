#include "qv/platform/async/post_job.hpp"

#include <utility>

#include <asio/post.hpp>

namespace qv::platform {

void post_job(const asio::any_io_executor& executor, std::move_only_function<void()> job) {
  asio::post(executor, std::move(job));
}

}  // namespace qv::platform
