#pragma once
// The parts of an install plan the UI receives: its items, its root request, its conflicts, and
// the file tree of an archive in the install wizard. Read back from the JSON values the backend
// builds from the core's records; written as compact JSON into the plan answer.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/backend/library_records/library_enums.hpp"
#include "qv/manifest/writers/json_text_sink.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

// One version the plan installs. As an array, the first nine values are required.
struct InstallPlanItem {
  std::string ref;
  std::string name;
  std::string version;
  std::string version_id;
  PlanItemReason reason = PlanItemReason::Requested;
  std::uint64_t size_bytes = 0;
  bool already_installed = false;
  bool has_code = false;
  CompatStatus compat = CompatStatus::Unknown;
  std::optional<ScanStatus> scan_status;
  std::optional<bool> verified_creator;
  friend bool operator==(const InstallPlanItem&, const InstallPlanItem&) = default;
};

// What the plan answers: the requested mod and the chosen version.
struct PlanRoot {
  std::string ref;
  std::string version;
  std::string version_id;
  friend bool operator==(const PlanRoot&, const PlanRoot&) = default;
};

// A reference with why it conflicts, in the plan's "conflicts" (the plan's answer form calls it
// RefReason, the alias below; the core's record of the same pair is core::RefReason). Written
// into the answer and read back as well, since the plan is reshaped through its JSON value and
// the plan record reads its "conflicts" as these records (read_conflict_ref_value).
struct PlanConflict {
  std::string ref;
  std::string reason;
  friend bool operator==(const PlanConflict&, const PlanConflict&) = default;
};
using RefReason = PlanConflict;

// One entry of an archive's file tree.
struct ArchiveTreeNode {
  std::string path;
  bool is_dir = false;
  std::uint64_t size = 0;
  friend bool operator==(const ArchiveTreeNode&, const ArchiveTreeNode&) = default;
};


// Compact objects: an item with all 11 keys ("scanStatus" and "verifiedCreator" null when none),
// the root with "ref", "version", "versionId".
void write_install_plan_item(const InstallPlanItem& item, std::string& out);
void write_plan_root(const PlanRoot& root, std::string& out);
// The plan's member `"conflicts":[{"ref":…,"reason":…},…]`, an empty array when there are none.
void write_plan_conflicts_field(manifest::JsonTextObject& plan, const std::vector<PlanConflict>& conflicts);

}  // namespace qv::backend

template <>
struct qv::json::Record<qv::backend::InstallPlanItem> {
  using R = qv::backend::InstallPlanItem;
  static constexpr std::string_view name = "InstallPlanItem";
  static constexpr auto fields = std::tuple{
      json::field("ref", &R::ref),
      json::field("name", &R::name),
      json::field("version", &R::version),
      json::field("versionId", &R::version_id),
      json::field("reason", &R::reason),
      json::field("sizeBytes", &R::size_bytes),
      json::field("alreadyInstalled", &R::already_installed),
      json::field("hasCode", &R::has_code),
      json::field("compat", &R::compat),
      json::field("scanStatus", &R::scan_status),
      json::field("verifiedCreator", &R::verified_creator),
  };
};

template <>
struct qv::json::Record<qv::backend::PlanRoot> {
  using R = qv::backend::PlanRoot;
  static constexpr std::string_view name = "PlanRoot";
  static constexpr auto fields = std::tuple{
      json::field("ref", &R::ref),
      json::field("version", &R::version),
      json::field("versionId", &R::version_id),
  };
};

template <>
struct qv::json::Record<qv::backend::ArchiveTreeNode> {
  using R = qv::backend::ArchiveTreeNode;
  static constexpr std::string_view name = "ArchiveTreeNode";
  static constexpr auto fields = std::tuple{
      json::field("path", &R::path),
      json::field("isDir", &R::is_dir),
      json::field("size", &R::size),
  };
};
