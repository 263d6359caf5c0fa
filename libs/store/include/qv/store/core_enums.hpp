// Stored texts of the core's library enumerations.
#pragma once

#include "qv/core_types/library/build_version.hpp"
#include "qv/core_types/library/library_enums.hpp"
#include "qv/store/values.hpp"

namespace qv::store {

template <>
struct EnumTexts<core_types::InstallStore> {
  static constexpr std::string_view name = "InstallStore";
  static constexpr std::array<std::pair<core_types::InstallStore, std::string_view>, 4> values{{
      {core_types::InstallStore::Steam, "steam"},
      {core_types::InstallStore::Epic, "epic"},
      {core_types::InstallStore::Rockstar, "rockstar"},
      {core_types::InstallStore::Manual, "manual"},
  }};
};

template <>
struct EnumTexts<core_types::BuildStatus> {
  static constexpr std::string_view name = "BuildStatus";
  static constexpr std::array<std::pair<core_types::BuildStatus, std::string_view>, 3> values{{
      {core_types::BuildStatus::Known, "known"},
      {core_types::BuildStatus::Unknown, "unknown"},
      {core_types::BuildStatus::Prerelease, "prerelease"},
  }};
};

template <>
struct EnumTexts<core_types::DeployMethod> {
  static constexpr std::string_view name = "DeployMethod";
  static constexpr std::array<std::pair<core_types::DeployMethod, std::string_view>, 3> values{{
      {core_types::DeployMethod::Hardlink, "hardlink"},
      {core_types::DeployMethod::Symlink, "symlink"},
      {core_types::DeployMethod::Copy, "copy"},
  }};
};

template <>
struct EnumTexts<core_types::DeployPreference> {
  static constexpr std::string_view name = "DeployPreference";
  static constexpr std::array<std::pair<core_types::DeployPreference, std::string_view>, 4> values{{
      {core_types::DeployPreference::Auto, "auto"},
      {core_types::DeployPreference::Hardlink, "hardlink"},
      {core_types::DeployPreference::Copy, "copy"},
      {core_types::DeployPreference::Symlink, "symlink"},
  }};
};

template <>
struct EnumTexts<core_types::ModSource> {
  static constexpr std::string_view name = "ModSource";
  static constexpr std::array<std::pair<core_types::ModSource, std::string_view>, 2> values{{
      {core_types::ModSource::Platform, "platform"},
      {core_types::ModSource::Local, "local"},
  }};
};

template <>
struct EnumTexts<core_types::UpdatePolicy> {
  static constexpr std::string_view name = "UpdatePolicy";
  static constexpr std::array<std::pair<core_types::UpdatePolicy, std::string_view>, 4> values{{
      {core_types::UpdatePolicy::Auto, "auto"},
      {core_types::UpdatePolicy::Notify, "notify"},
      {core_types::UpdatePolicy::Pinned, "pinned"},
      {core_types::UpdatePolicy::Never, "never"},
  }};
};

// The preference kept in method_preference, or derived from deploy_method for rows written
// before that column existed.
core_types::DeployPreference deploy_preference_from_columns(const std::optional<std::string>& method_preference,
                                                      core_types::DeployMethod deploy_method);
core_types::DeployMethod deploy_method_for(core_types::DeployPreference preference);

}  // namespace qv::store
