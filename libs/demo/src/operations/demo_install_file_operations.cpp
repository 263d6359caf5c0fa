// Installs from a picked file in the demo. The archive on disk is really opened and listed under
// the package limits, and its root manifest read; nothing is extracted. A package with a manifest
// installs at once as a demo job; a plain ZIP opens the mapping wizard, whose commit installs the
// mapped files the same way.
#include "qv/demo/demo_blocking.hpp"

#include <algorithm>
#include <filesystem>
#include <set>

#include <fmt/format.h>

#include "qv/backend/backend_records.hpp"
#include "qv/backend/library_records/library_enums.hpp"
#include "qv/backend/install/wizard_session.hpp"
#include "qv/backend/shared/app_error_conversions.hpp"
#include "qv/backend/shared/path_names.hpp"
#include "qv/backend/shared/random_id.hpp"
#include "qv/backend/shared/slug.hpp"
#include "qv/backend/shared/user_text.hpp"
#include "qv/backend/shared/value_writers.hpp"
#include "qv/backend/studio/studio_folder.hpp"
#include "qv/demo/demo_backend.hpp"
#include "qv/demo/demo_file_operations.hpp"
#include "qv/demo/demo_jobs.hpp"
#include "qv/demo/demo_package_summary.hpp"
#include "qv/demo/demo_texts.hpp"
#include "qv/core/install/install_service.hpp"
#include "qv/manifest/vocabulary.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::demo {

using backend::AsyncResult;
using backend::ErrorCode;

namespace {

constexpr std::size_t kMaxModNameChars = 80;

// The root names and patterns the wizard proposes mappings from.
const archive::LegacyHeuristics& demo_wizard_heuristics() {
  static const archive::LegacyHeuristics heuristics{
      {"plugins", {"*.asi", "**/*.asi", "*.dll", "**/*.dll"}},
      {"scripts", {"*.lua", "**/*.lua", "*.js", "**/*.js"}},
      {"mods", {"*.rpf", "**/*.rpf", "*.ytd", "**/*.ytd", "*.yft", "**/*.yft", "*.meta", "**/*.meta", "*.ymt", "**/*.ymt"}},
  };
  return heuristics;
}

// The lower-cased text after the last "." of the file name; none for a name without a dot, one
// whose only dot comes first, and "..".
std::optional<std::string> picked_extension(std::string_view path) {
  const auto slash = path.find_last_of("\\/");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return platform::to_lower(name.substr(dot + 1));
}

bool covers(std::string_view from, std::string_view path) {
  const std::string_view folder = backend::trim_slashes(from);
  if (folder.empty() || folder == path) return true;
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

AppError not_signed_in() { return demo_error(ErrorCode::NotSignedIn, "Sign in to Quorvel to do this."); }

// The archive's tree as a listing of the mapped folder, for the mapping check.
std::vector<backend::FolderEntry> mapping_listing(const backend::WizardSession& session) {
  std::vector<backend::FolderEntry> listing;
  listing.reserve(session.tree.size());
  for (const auto& node : session.tree) listing.push_back(backend::FolderEntry{node.path, node.is_dir, node.size});
  return listing;
}

}  // namespace

AsyncResult<backend::InstallFileOutcome> DemoBackend::install_file(std::string path) {
  if (!require_present_user()) co_return std::unexpected(not_signed_in());
  const std::string picked(platform::trim(path));
  const auto extension = picked_extension(picked);
  if (extension == "rar" || extension == "7z") {
    co_return std::unexpected(demo_error(
        ErrorCode::ArchiveInvalid, "7z and RAR archives aren't supported. Extract it and pack the files as a .zip, then try again."));
  }
  if (extension != "qorv" && extension != "zip") {
    co_return std::unexpected(demo_error(ErrorCode::Validation, "Pick a .qorv or .zip file."));
  }
  const std::filesystem::path file(picked);
  {
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (ec || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) {
      co_return std::unexpected(demo_error(ErrorCode::NotFound, fmt::format("File not found: {}", picked)));
    }
  }
  auto work = run_demo_file_work<DemoPackageListing>(*this, [file] { return demo_read_package_listing(file); });
  auto listing = co_await std::move(work);
  if (!listing) co_return std::unexpected(std::move(listing.error()));
  std::error_code size_ec;
  const auto size = std::filesystem::file_size(file, size_ec);
  const std::uint64_t size_bytes = size_ec ? 0 : size;
  const std::string stem = backend::file_stem_lossy(file);

  if (listing->manifest) {
    auto summary = demo_package_summary(*listing->manifest, title_from_slug(backend::slugify(stem)));
    if (!summary) co_return std::unexpected(std::move(summary.error()));
    std::optional<std::string> ref;
    if (summary->id) {
      auto locked = lock_state();
      if (locked->catalog.contains(*summary->id) || summary->id->starts_with("local/")) ref = *summary->id;
    }
    if (!ref) ref = DemoState::free_local_ref(*this, backend::slugify(summary->name));
    const auto files = static_cast<std::uint32_t>(std::min<std::size_t>(
        std::ranges::count_if(listing->tree.nodes, [](const archive::ArchiveTreeNode& n) { return !n.is_dir; }), UINT32_MAX));
    DemoMod mod =
        DemoState::add_local_mod(*this, std::move(*ref), summary->name, summary->version, summary->kind, size_bytes, files);
    co_return backend::InstallFileOutcome{backend::JobStarted{start_demo_install_job(*this, std::move(mod))}};
  }

  if (extension == "qorv") {
    co_return std::unexpected(demo_error(ErrorCode::ArchiveInvalid, "This .qorv has no quorvel.json at its root."));
  }
  auto proposal = archive::list_legacy_archive(listing->tree, demo_wizard_heuristics());
  if (!proposal) co_return std::unexpected(backend::archive_error_to_app_error(std::move(proposal.error())));
  backend::WizardSession session;
  session.wizard_id = backend::random_uuid("wiz");
  session.file_name = backend::file_name_lossy(file);
  session.tree.reserve(listing->tree.nodes.size());
  for (auto& node : listing->tree.nodes) session.tree.push_back({std::move(node.path), node.is_dir, node.size});
  session.proposed = std::move(proposal->mappings);
  session.roots = backend::target_root_prefixes();
  {
    auto locked = lock_state();
    locked->wizards().insert_or_assign(session.wizard_id, DemoWizard{session, picked});
  }
  co_return backend::InstallFileOutcome{std::move(session)};
}

std::expected<backend::WizardSession, AppError> DemoBackend::wizard_session(const std::string& wizard_id) {
  auto locked = lock_state();
  auto found = locked->wizards().find(wizard_id);
  if (found == locked->wizards().end()) {
    return std::unexpected(demo_error(ErrorCode::NotFound, "This import session expired. Pick the file again."));
  }
  return found->second.session;
}

AsyncResult<backend::JobStarted> DemoBackend::wizard_commit(std::string wizard_id, std::vector<archive::RootMapping> mapping,
                                                            std::string name) {
  if (!require_present_user()) co_return std::unexpected(not_signed_in());
  auto checked_name = backend::validate_required_text(name, "Mod name", kMaxModNameChars);
  if (!checked_name) co_return std::unexpected(std::move(checked_name.error()));
  auto found = wizard_session(wizard_id);
  if (!found) co_return std::unexpected(std::move(found.error()));
  const backend::WizardSession session = std::move(*found);
  const auto errors = backend::validate_folder_mapping(mapping_listing(session), mapping);
  if (!errors.empty()) {
    co_return std::unexpected(backend::AppError{ErrorCode::Validation, errors.front().message, backend::field_errors_to_json(errors)});
  }
  std::uint64_t size_bytes = 0;
  std::uint32_t files = 0;
  for (const auto& node : session.tree) {
    if (node.is_dir) continue;
    if (!std::ranges::any_of(mapping, [&](const archive::RootMapping& m) { return covers(m.from, node.path); })) continue;
    size_bytes += node.size;
    ++files;
  }
  std::string ref = DemoState::free_local_ref(*this, backend::slugify(*checked_name));
  DemoMod mod = DemoState::add_local_mod(*this, std::move(ref), *checked_name, "1.0.0", backend::ModKind::AssetPack, size_bytes, files);
  {
    auto locked = lock_state();
    locked->wizards().erase(wizard_id);
  }
  co_return backend::JobStarted{start_demo_install_job(*this, std::move(mod))};
}

}  // namespace qv::demo
