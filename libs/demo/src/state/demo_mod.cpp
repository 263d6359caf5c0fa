#include "qv/demo/demo_mod.hpp"

#include "qv/demo/demo_ids.hpp"
#include "qv/manifest/vocabulary.hpp"

namespace qv::demo {

void DemoMod::set_version(std::string version) {
  mod.version_id = demo_version_id(mod.ref, version);
  mod.version = std::move(version);
}

backend::OptionValues demo_option_values(const DemoMod& mod) {
  backend::OptionValues values;
  for (const auto& option : mod.options) values.insert_or_assign(option.id, option.value);
  return values;
}

bool kind_has_code(backend::ModKind kind) { return manifest::kind_runs_code(kind); }

}  // namespace qv::demo
