#pragma once
// Small look-ups of the demo backend's lists. Each walks its list from the start and stops at the
// first match; none fails.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/backend/studio/creator_project.hpp"
#include "qv/backend/studio/studio_member.hpp"
#include "qv/manifest/options/options.hpp"

namespace qv::backend {

// Puts each given option value into the stored map, replacing a stored value of the same id;
// stored ids that are not given stay.
void collect_demo_option_values(manifest::OptionValues& stored, const manifest::OptionValues& given);

// Whether a member's handle equals `handle`, byte for byte.
bool any_item_with_id(const std::vector<StudioMember>& members, std::string_view handle);

// The index of the first version whose version text is present and equals `version`.
std::optional<std::size_t> position_by_optional_id(const std::vector<StudioVersion>& versions,
                                                   std::string_view version);

// Whether a project's reference text ("owner/slug") equals `ref`, byte for byte.
bool any_record_with_key(const std::vector<StudioProject>& projects, std::string_view ref);

// Whether a name equals `name` when ASCII letters are compared without regard to case (other
// bytes compare exactly). The demo's launch set-up uses it for the loader's program file names.
// The list of these look-ups has it test option names, before "This mod loader has no option
// `{}`."; the demo launch set-up's own rule looks option ids up exactly (an id the method lacks,
// in any case, is that refusal) and compares only the program's file name without case, and that
// rule is kept.
bool any_name_eq_ignore_case(const std::vector<std::string>& names, std::string_view name);

}  // namespace qv::backend
