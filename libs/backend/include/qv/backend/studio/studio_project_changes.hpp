#pragma once
// The new project of `studio_project_create` and the change of `studio_project_update`.
#include <optional>
#include <string>
#include <vector>
#include "qv/backend/studio/creator_project.hpp"

namespace qv::backend {

struct StudioProjectDraft {
  std::string slug;
  std::string name;
  std::string summary;
  ModKind kind = ModKind::AssetPack;
  std::vector<std::string> categories;
  std::vector<std::string> tags;
  std::string license;
  bool nsfw = false;
};

// Every field optional: an unset one leaves the project's property as it is.
struct StudioProjectPatch {
  std::optional<std::string> name;
  std::optional<std::string> summary;
  std::optional<ModKind> kind;
  std::optional<std::vector<std::string>> categories;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::string> license;
  std::optional<std::string> license_text;
  std::optional<bool> nsfw;
  std::optional<std::string> description_md;
  std::optional<StudioLinks> links;
  std::optional<ListingStatus> visibility;
};

}  // namespace qv::backend
