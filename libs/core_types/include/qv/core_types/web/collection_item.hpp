#pragma once
// One mod of a collection: a wanted version with its option values.

#include "qv/manifest/options/options.hpp"
#include "qv/manifest/versions/mod_ref.hpp"
#include "qv/platform/semver.hpp"

namespace qv::core_types {

// Never locked; a disabled item is left out when a collection is published.
struct CollectionItem {
  manifest::RefParts ref;
  platform::Version version;
  manifest::OptionValues options;
  bool enabled = true;
  bool operator==(const CollectionItem&) const = default;
};

// A profile's entry that came from the web service, as publishing the profile as a collection
// reads it: the same record.
using PublishableEntry = CollectionItem;

}  // namespace qv::core_types
