#pragma once
// What a launch reads of an install, its selected launch method and its deployment, and what a
// launch reports.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/core_types/common/digest.hpp"
#include "qv/core_types/common/folded_text.hpp"
#include "qv/game/detect.hpp"
#include "qv/game/process_launcher.hpp"

namespace qv::game {

enum class LaunchMode : std::uint8_t { Modded, Clean };
std::string_view launch_mode_text(LaunchMode mode);  // "modded" / "clean"

// The values of the placeholders of a launch method's templates; only the game folder is always
// known. Paths are UTF-8 text.
struct PlaceholderValues {
    std::string game_root;
    std::optional<std::string> game_exe;
    std::optional<std::string> launcher_dir;
    std::optional<std::string> launcher_exe;
    std::optional<std::string> local_app_data;
    std::optional<std::string> app_data;
    std::optional<std::string> documents;
};

// A launch template that could not be expanded, with its display text ("invalid launch bootstrap:
// {}", "{} is not known on this computer", "invalid launch template `{}`: {}").
struct LaunchTemplateFailure {
    enum class Kind : std::uint8_t { InvalidBootstrap, MissingValue, InvalidTemplate };
    Kind kind = Kind::InvalidTemplate;
    std::string placeholder;  // MissingValue: the placeholder's name, such as "gameExe"
    std::string text;
    bool missing_game_exe() const { return kind == Kind::MissingValue && placeholder == "gameExe"; }
};

// The command a launch method's package builds for one start.
struct LaunchCommand {
    std::vector<std::string> args;
    std::optional<std::string> working_dir;
    Environment env;
};

enum class CheckLevel : std::uint8_t { Error, Warning };

struct LaunchCheckDef {
    std::string message;
    std::string label;
    CheckLevel level = CheckLevel::Error;
};

// What the launch reads of a launch method's record and its "launch" section.
struct LaunchMethodDef {
    std::string name;
    std::vector<std::string> provides;
    std::vector<std::string> program_file_names;
    std::vector<std::string> program_requires;  // relative paths next to the program
    bool single_instance = false;
    std::vector<std::string> process_names;
    std::vector<LaunchCheckDef> checks;
    bool has_bootstrap = false;
};

// The package manifest's launch rules applied to one launch method (its launch section, option
// definitions and the user's option values). The core supplies them with the binding.
class LaunchMethodRules {
public:
    virtual ~LaunchMethodRules() = default;
    virtual std::expected<LaunchCommand, LaunchTemplateFailure> build_launch_command(
        LaunchMode mode, const PlaceholderValues& values) const = 0;
    // The bootstrap's relative path below the game folder ("quorvel/loader-support/..."), or the
    // refusal text of its declaration. Only asked when the method has a bootstrap.
    virtual std::expected<std::string, std::string> check_bootstrap_executable() const = 0;
    // False for interpreters and script hosts; otherwise whether the name is one of the program's.
    virtual bool allowed_program_name(std::string_view file_name) const = 0;
    // The default locations that expand, in their order.
    virtual std::vector<std::string> expand_default_locations(const PlaceholderValues& values) const = 0;
    // The path of check `index` (its "exists", else "absent", else the empty template).
    virtual std::expected<std::string, LaunchTemplateFailure> expand_check_path(std::size_t index,
                                                                                const PlaceholderValues& values) const = 0;
    // Whether check `index` names a path that must be absent (else one that must exist).
    virtual bool check_wants_absent(std::size_t index) const = 0;
};

struct LaunchBinding {
    LaunchMethodDef method;
    std::shared_ptr<const LaunchMethodRules> rules;
    std::optional<std::filesystem::path> program;  // where the method's program is on this computer
};

// The core's game install as the launch reads it.
struct InstallRecord {
    std::string id;
    std::filesystem::path root;
    GameStore store = GameStore::Manual;
    std::optional<LaunchBinding> binding;
};

enum class LaunchIssueCode : std::uint8_t {
    MethodRequired,
    BuildUnsupported,
    ProgramMissing,
    ProgramNotFound,
    ProgramInvalid,
    NativePrerequisiteMissing,
    ProgramRunning,
    GameExeMissing,
    DefinitionInvalid,
    Revoked,
    CheckFailed,
};
std::string_view launch_issue_code_text(LaunchIssueCode code);  // "methodRequired", ...

// The launch set-up names a blocker by its code first and its message second; every reader takes
// the members by name, so they stay declared message first.
struct LaunchIssue {
    std::string message;
    LaunchIssueCode code = LaunchIssueCode::CheckFailed;
    bool operator==(const LaunchIssue&) const = default;
};

struct DeployedFile {
    std::optional<std::string> package_version;
    std::uint64_t size = 0;
    std::optional<core_types::Digest> sha256;
};

// An install's deployment as its journal records it.
struct DeploymentSnapshot {
    std::string install_id;
    std::map<core_types::FoldedText, DeployedFile> files;
};

struct LaunchOutcome {
    std::string install_id;
    std::optional<std::uint32_t> process_id;
    std::chrono::system_clock::time_point started_at;
    LaunchMode mode = LaunchMode::Modded;
};

// One checkFailed issue "{method}: {message}" for every check of level error whose result is 1.
std::vector<LaunchIssue> format_flagged_items(const LaunchBinding& binding, const std::vector<std::uint8_t>& results);

}  // namespace qv::game
