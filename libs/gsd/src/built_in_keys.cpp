// The root keys built into the program. The production root is a build setting (QV_GSD_ROOT_KEY_ID
// and QV_GSD_ROOT_KEY, see libs/gsd/CMakeLists.txt); the development key is the public key under
// which the definition the program carries by default is signed.
#include "qv/gsd/trust.hpp"

#ifndef QV_GSD_ROOT_KEY_ID
#define QV_GSD_ROOT_KEY_ID ""
#endif
#ifndef QV_GSD_ROOT_KEY
#define QV_GSD_ROOT_KEY ""
#endif

namespace qv::gsd {

namespace {

constexpr std::string_view kProductionRootId = QV_GSD_ROOT_KEY_ID;
constexpr std::string_view kProductionRoot = QV_GSD_ROOT_KEY;
constexpr std::string_view kDevelopmentKeyId = "quorvel-dev-2026";
constexpr std::string_view kDevelopmentKey = "GcRNpvKqzkT+fHYsWhzw7DLkGwkRX9pnw64H4aZFmqk=";

}  // namespace

RootKeySettings built_in_root_keys() {
  RootKeySettings keys;
  if (!kProductionRoot.empty()) {
    keys.production = RootKeySettings::Key{std::string(kProductionRootId), std::string(kProductionRoot)};
  }
  keys.development = RootKeySettings::Key{std::string(kDevelopmentKeyId), std::string(kDevelopmentKey)};
  return keys;
}

}  // namespace qv::gsd
