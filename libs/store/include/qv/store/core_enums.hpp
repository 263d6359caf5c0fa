// Stored texts of the core's library enumerations.
#pragma once

#include "qv/core/build_version.hpp"
#include "qv/core/library_enums.hpp"
#include "qv/store/values.hpp"

namespace qv::store {

template <>
struct EnumTexts<core::InstallStore> {
  static constexpr std::string_view name = "InstallStore";
  static constexpr std::array<std::pair<core::InstallStore, std::string_view>, 4> values{{
      {core::InstallStore::Steam, "steam"},
      {core::InstallStore::Epic, "epic"},
      {core::InstallStore::Rockstar, "rockstar"},
      {core::InstallStore::Manual, "manual"},
  }};
};

template <>
struct EnumTexts<core::BuildStatus> {
  static constexpr std::string_view name = "BuildStatus";
  static constexpr std::array<std::pair<core::BuildStatus, std::string_view>, 3> values{{
      {core::BuildStatus::Known, "known"},
      {core::BuildStatus::Unknown, "unknown"},
      {core::BuildStatus::Prerelease, "prerelease"},
  }};
};

template <>
struct EnumTexts<core::DeployMethod> {
  static constexpr std::string_view name = "DeployMethod";
  static constexpr std::array<std::pair<core::DeployMethod, std::string_view>, 3> values{{
      {core::DeployMethod::Hardlink, "hardlink"},
      {core::DeployMethod::Symlink, "symlink"},
      {core::DeployMethod::Copy, "copy"},
  }};
};

template <>
struct EnumTexts<core::DeployPreference> {
  static constexpr std::string_view name = "DeployPreference";
  static constexpr std::array<std::pair<core::DeployPreference, std::string_view>, 4> values{{
      {core::DeployPreference::Auto, "auto"},
      {core::DeployPreference::Hardlink, "hardlink"},
      {core::DeployPreference::Copy, "copy"},
      {core::DeployPreference::Symlink, "symlink"},
  }};
};

template <>
struct EnumTexts<core::ModSource> {
  static constexpr std::string_view name = "ModSource";
  static constexpr std::array<std::pair<core::ModSource, std::string_view>, 2> values{{
      {core::ModSource::Platform, "platform"},
      {core::ModSource::Local, "local"},
  }};
};

template <>
struct EnumTexts<core::UpdatePolicy> {
  static constexpr std::string_view name = "UpdatePolicy";
  static constexpr std::array<std::pair<core::UpdatePolicy, std::string_view>, 4> values{{
      {core::UpdatePolicy::Auto, "auto"},
      {core::UpdatePolicy::Notify, "notify"},
      {core::UpdatePolicy::Pinned, "pinned"},
      {core::UpdatePolicy::Never, "never"},
  }};
};

// The preference kept in method_preference, or derived from deploy_method for rows written
// before that column existed.
core::DeployPreference deploy_preference_from_columns(const std::optional<std::string>& method_preference,
                                                      core::DeployMethod deploy_method);
core::DeployMethod deploy_method_for(core::DeployPreference preference);

}  // namespace qv::store
