#pragma once
// Readers of the answers of POST "/v1/resolve": the resolved graph the install planner uses, and
// the loader resolution's own smaller reply.
#include <string>
#include <string_view>
#include <vector>

#include "qv/core/install/install_plan_records.hpp"
#include "qv/platform/json/reader.hpp"

namespace qv::net {

namespace loader_resolution {

// One entry of a loader resolution's plan; texts as the service wrote them.
struct Item {
  std::string ref;
  std::string reason;  // an install reason's value text, not checked
  bool operator==(const Item&) const = default;
};

// The loader resolution's reply: {"plan": [...]}, the plan defaulting to empty.
struct Resp {
  std::vector<Item> plan;
};

}  // namespace loader_resolution

// The whole reply text as a resolved graph; one bad item fails the whole reply.
json::Result<core::ResolvedGraph> read_resolved_graph(std::string_view body);
// The whole reply text as the loader resolution's plan.
json::Result<std::vector<loader_resolution::Item>> read_loader_plan(std::string_view body);

// A 64-digit hexadecimal SHA-256 text: "a SHA-256 hash has 64 hex characters, got {}" or "a
// SHA-256 hash must be hexadecimal".
json::Status read_sha256_digest(json::Reader& r, core_types::Digest& out);
// An install reason's value text (or {"<text>": null}); null, numbers and other kinds of value
// fail with "expected value".
json::Status read_install_reason(json::Reader& r, core::InstallReason& out);

}  // namespace qv::net
