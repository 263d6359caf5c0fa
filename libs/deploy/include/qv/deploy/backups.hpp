#pragma once
// Original backups of game files and the generated files kept under the staging root.
#include "qv/deploy/deploy_error.hpp"
#include "qv/deploy/journal.hpp"

namespace qv::deploy {

// <staging>/backups/<deployId>/<root>/<rel parts>
Path backup_path_for(const Path& staging_root, const std::string& deploy_id, const DeployOp& op);
// Checks a backup before it is moved back into the game folder.
DeployResult<void> validate_original_backup(Fs& fs, const Path& staging_root, const Path& backup, const Path& target,
                                            const Path& prev_source);
// <staging>/generated/<digest in lower-case hex>/native-plugins.json
Path generated_registry_path(const Digest& digest, const Path& staging_root);
DeployResult<void> check_generated_file(Fs& fs, const Path& staging_root, const DesiredFile& f);
DeployResult<void> materialise_generated_file(Fs& fs, const Path& staging_root, const DesiredFile& f);
void remove_unreferenced_generated(Fs& fs, const Path& staging_root, const PendingDeploy& pending,
                                   const Journal& in_force);

}  // namespace qv::deploy
