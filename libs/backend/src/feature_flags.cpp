#include "qv/backend/feature_flags.hpp"

namespace qv::backend {

FeatureFlags real_feature_flags() {
  return FeatureFlags{
      {"creatorStudio", true},      {"loadOrderAutoSort", true}, {"collections", true},
      {"profileCloudSync", false},  {"deviceCodeSignIn", false}, {"studioExtraFiles", true},
  };
}

FeatureFlags demo_feature_flags() {
  auto flags = real_feature_flags();
  flags.erase("studioExtraFiles");
  return flags;
}

}  // namespace qv::backend
