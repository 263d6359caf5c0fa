#include "qv/gsd/root_kinds.hpp"

namespace qv::gsd {

std::string_view root_strategy_name(RootStrategy strategy) {
  switch (strategy) {
    case RootStrategy::FileOverlay: return "file-overlay";
    case RootStrategy::LoaderManaged: return "loader-managed";
    case RootStrategy::ArchiveOverlay: return "archive-overlay";
    case RootStrategy::Unrecognised: return "unrecognised";
  }
  return "unrecognised";
}

std::optional<RootStrategy> parse_root_strategy(std::string_view name) {
  if (name == "file-overlay") return RootStrategy::FileOverlay;
  if (name == "loader-managed") return RootStrategy::LoaderManaged;
  if (name == "archive-overlay") return RootStrategy::ArchiveOverlay;
  return std::nullopt;
}

std::string_view root_writable_name(RootWritable writable) {
  switch (writable) {
    case RootWritable::Any: return "any";
    case RootWritable::LoaderOnly: return "loader-only";
    case RootWritable::None: return "none";
    case RootWritable::Unrecognised: return "unrecognised";
  }
  return "unrecognised";
}

std::optional<RootWritable> parse_root_writable(std::string_view name) {
  if (name == "any") return RootWritable::Any;
  if (name == "loader-only") return RootWritable::LoaderOnly;
  if (name == "none") return RootWritable::None;
  return std::nullopt;
}

}  // namespace qv::gsd
