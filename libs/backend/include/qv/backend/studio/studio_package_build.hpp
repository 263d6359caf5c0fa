#pragma once
// Building a ".qorv" package from a checked plan of a creator's folder, into the studio's build
// folder, and the blocking steps of the studio's check and build commands.
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/studio/studio_package_plan.hpp"
#include "qv/backend/studio/studio_package_records.hpp"

namespace qv::backend {

// "<data folder>/studio/builds".
std::filesystem::path studio_build_folder(const std::filesystem::path& data_folder);

// Writes the plan's files, read from `folder`, and its manifest text into
// "<build folder>/<slug>-<version>.qorv". A plan with an error (or without manifest text) is
// refused with VALIDATION "Fix the errors before building the package." and all its issues as
// details; nothing is written then.
std::expected<PackageBuild, AppError> build_package_file(std::string_view folder, const PackagePlan& plan,
                                                         const std::filesystem::path& build_folder);

// The check on the blocking pool: the folder listed as given, no folder for a launch method, and
// planned; the plan's issues. The real backend trims the folder text first and gives no creator
// handle; the demo reads the folder as the command resolved it and gives its creator's handle.
std::expected<std::vector<PackageIssue>, AppError> check_studio_package(std::string_view folder, std::span<const RootMapping> mappings,
                                                                        const json::JsonValue& manifest,
                                                                        const std::optional<std::string>& handle = std::nullopt);

// The build on the blocking pool: the folder text trimmed, listed and planned as the check does,
// then built.
std::expected<PackageBuild, AppError> build_studio_package(std::string_view folder, std::span<const RootMapping> mappings,
                                                           const json::JsonValue& manifest, const std::filesystem::path& build_folder,
                                                           const std::optional<std::string>& handle = std::nullopt);

}  // namespace qv::backend
