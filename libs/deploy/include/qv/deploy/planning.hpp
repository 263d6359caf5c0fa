#pragma once
// Planning: the desired files and the deployed journal become the list of file operations.
#include <memory>

#include "qv/deploy/engine.hpp"
#include "qv/deploy/journal.hpp"

namespace qv::deploy {

struct DeployPlan {
  std::string install_id;
  std::vector<DeployOp> ops;  // removals, then additions, then replacements
  std::optional<std::string> previous;
  std::uint64_t unchanged = 0;
};

// The desired files come boxed, one heap record each, and the ops take their boxes out of the
// list: the plan holds each file once, never two lists of them, and the new journal can take each
// file from its op in turn.
DeployResult<DeployPlan> build_op_list(Fs& fs, const InstallContext& ctx, std::vector<Boxed<DesiredFile>> desired,
                                       const Journal& journal, bool drift);

// The plan that takes every file of `journal` out: one removal op per entry, in key order. Its ops
// borrow the journal's entries (Boxed::borrow) instead of copying them, so `journal` must outlive
// the plan and keep its entries unchanged while the plan is in use. Moving the journal is fine:
// the entries of a std::map keep their addresses when the map is moved.
DeployPlan plan_removal_of_all(const InstallContext& ctx, const Journal& journal);

// Root folders by number (0..5) to root folders by name.
std::map<std::string, Path> roots_by_name(const std::map<int, Path>& by_number);

}  // namespace qv::deploy
