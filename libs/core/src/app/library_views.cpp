#include "qv/core/library_views.hpp"

#include <array>

#include "qv/platform/unicode.hpp"

namespace qv::core {

std::string_view update_policy_choice_text(UpdatePolicyChoice policy) {
  switch (policy) {
    case UpdatePolicyChoice::Auto: return "auto";
    case UpdatePolicyChoice::Notify: return "notify";
    case UpdatePolicyChoice::Never: return "never";
  }
  return "never";
}

UpdatePolicyChoice update_policy_choice_of(UpdatePolicy stored) {
  switch (stored) {
    case UpdatePolicy::Auto: return UpdatePolicyChoice::Auto;
    case UpdatePolicy::Notify: return UpdatePolicyChoice::Notify;
    case UpdatePolicy::Pinned:
    case UpdatePolicy::Never: return UpdatePolicyChoice::Never;
  }
  return UpdatePolicyChoice::Never;
}

std::string_view category_label(manifest::Category category) {
  static constexpr std::array<std::string_view, 11> kLabels = {
      "Vehicles", "Visuals", "Environment", "Gameplay", "World", "UI",
      "Audio",    "Scripts", "Characters",  "Weapons",  "Tools"};
  return kLabels.at(static_cast<std::size_t>(category));
}

std::optional<manifest::ScanStatus> scan_verdict_from_text(std::string_view text) {
  std::string folded(platform::trim(text));
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (folded == "clean") return manifest::ScanStatus::Clean;
  if (folded == "error" || folded == "pending") return manifest::ScanStatus::Pending;
  if (folded == "flagged" || folded == "malicious" || folded == "suspicious") return manifest::ScanStatus::Flagged;
  return std::nullopt;
}

}  // namespace qv::core
