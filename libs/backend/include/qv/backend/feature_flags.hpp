#pragma once
// The features a backend offers, by name: an ordered map (byte order of the names) that the page
// receives as the "flags" object of the program facts.
#include <map>
#include <string>

namespace qv::backend {

using FeatureFlags = std::map<std::string, bool>;

// collections, creatorStudio, loadOrderAutoSort and studioExtraFiles on; deviceCodeSignIn and
// profileCloudSync off.
FeatureFlags real_feature_flags();
// The real backend's flags without studioExtraFiles.
FeatureFlags demo_feature_flags();

}  // namespace qv::backend
