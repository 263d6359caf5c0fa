#include "qv/core_types/web/collection_calls.hpp"

namespace qv::core_types {

std::string_view collection_visibility_text(CollectionVisibility visibility) {
  switch (visibility) {
    case CollectionVisibility::Unlisted: return "unlisted";
    case CollectionVisibility::Private: return "private";
    case CollectionVisibility::Public: break;
  }
  return "public";
}

}  // namespace qv::core_types
