#include "qv/commands/value_readers.hpp"

namespace qv::commands {

std::expected<std::vector<backend::RootMapping>, ArgsError> read_root_mappings(const ArgReader& args) {
  return args.required<std::vector<backend::RootMapping>>("mapping", backend::RootMapping::deserialize);
}

}  // namespace qv::commands
