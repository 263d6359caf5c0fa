#pragma once
// Whether a version meets a requirement written either as a version range ("^1.2") or as a game
// build requirement (">=1.0.120 <1.1").

#include <string_view>

#include "qv/platform/semver.hpp"

namespace qv::core_types {

// A text that reads as neither form is met by no version. As a build requirement the version is
// taken as the build major.minor.patch (each capped at 4294967295; pre-release and build ignored).
bool version_satisfies(std::string_view requirement, const platform::Version& version);

}  // namespace qv::core_types
