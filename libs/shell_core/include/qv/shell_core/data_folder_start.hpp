#pragma once
// The data folder at start, once the start is known to be the running program's own (after the
// hand-over to a program already running): made and taken back from other users, or, when the
// folder rule refused it, left alone for a private folder of this run's own.
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "qv/shell_core/startup_config.hpp"

namespace qv::shell_core {

// What the start did in the data folder, for the log once it is set up.
struct DataFolderStart {
  // The entries found open to other users and made private, relative to the data folder ("the
  // folder" for the folder itself).
  std::vector<std::string> made_private;
  // The entries that could not be made private: their path and the error.
  std::vector<std::pair<std::string, std::string>> not_made_private;
};

// Without a refusal in `config`: makes the data folder (its missing folders 0700) and holds it to
// the folder rule again, since the folder made, or one another user made first, is looked at only
// now (a failure becomes the refusal). Then what an earlier version left open to others is taken
// back: the data folder, its "logs" folder and the folders directly in it become 0700, and the
// files directly in the data folder and in "logs" that others may open are replaced by private
// copies (make_private: a reader that opened one earlier sees nothing written from now on). Links
// are not followed. A data folder of the user's that could not be made private and is still open
// to others (its file system keeps fixed modes: a chmod succeeds and changes nothing) becomes the
// refusal (data_folder_kept_open), before anything in it is touched.
// With a refusal: nothing of the refused folder is touched; a new private folder for this run
// ("quorvel-run-XXXXXX" in the temporary folder) becomes `data_dir`, its "logs" `logs_dir`.
// Fails when the data folder or the run's folder can't be made.
std::expected<DataFolderStart, std::string> open_data_folder(StartupConfig& config);

}  // namespace qv::shell_core
