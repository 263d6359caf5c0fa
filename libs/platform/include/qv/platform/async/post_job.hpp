#pragma once
// Hands a job to an executor (a pool) to run there once. Every kind of job goes through the one
// function type below, so the executor's posting machinery is built once, not for each job.
#include <functional>

#include <asio/any_io_executor.hpp>

namespace qv::platform {

// Runs `job` once on `executor`. A job that the executor drops without running it (a stopped
// pool) is destroyed unrun, with whatever it holds.
void post_job(const asio::any_io_executor& executor, std::move_only_function<void()> job);

}  // namespace qv::platform
