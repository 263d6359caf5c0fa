#pragma once
// Planning: the desired files and the deployed journal become the list of file operations.
#include <memory>

#include "qv/deploy/engine.hpp"
#include "qv/deploy/journal.hpp"

namespace qv::deploy {

struct DeployPlan {
  std::string install_id;
  DeployOpList ops;  // removals, then additions, then replacements
  std::optional<std::string> previous;
  std::uint64_t unchanged = 0;
  // The journal the plan was made against. The ops point at its entries rather than copying them
  // (an op's previous entry, and a removal's key and target: Boxed::borrow, Lent::borrow), and the
  // plan holds the journal so that they stay valid for as long as the plan does, however many
  // others let go of it. Whoever takes the ops out of the plan keeps the plan (or this journal)
  // until they are done with them; a copy of an op holds its own values.
  std::shared_ptr<const Journal> journal;
};

// The desired files come boxed, one heap record each, and the ops take their boxes out of the
// list: the plan holds each file once, never two lists of them, and the new journal can take each
// file from its op in turn. The journal's entries are borrowed, never copied (see DeployPlan). No
// desired files at all plans the removal of every deployed file: one removal op per entry, in key
// order. The desired files' targets are resolved in chunks on up to `threads` threads; a refused
// file gives the error of the first one in the list.
DeployResult<DeployPlan> build_op_list(Fs& fs, const InstallContext& ctx, std::vector<Boxed<DesiredFile>> desired,
                                       std::shared_ptr<const Journal> journal, bool drift, unsigned threads = 1);

// Root folders by number (0..5) to root folders by name.
std::map<std::string, Path> roots_by_name(const std::map<int, Path>& by_number);

}  // namespace qv::deploy
