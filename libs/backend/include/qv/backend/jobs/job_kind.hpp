#pragma once
// The kind of a background job, as the page reads it.
#include <cstdint>
#include <string_view>

#include "qv/platform/json/value.hpp"

namespace qv::backend {

enum class JobKind : std::uint8_t { install, download, deploy, undeploy, update, restore, build, publish, migrate };

// "install", "download", ... "migrate".
std::string_view job_kind_name(JobKind kind);
// "Install", "Download", ... "Migrate": the kind's variant name, as the log of a failed job
// writes it.
std::string_view job_kind_variant(JobKind kind);
// The kind's text as a JSON string value: the "kind" of "job://progress".
json::JsonValue job_kind_to_json_value(JobKind kind);

}  // namespace qv::backend
