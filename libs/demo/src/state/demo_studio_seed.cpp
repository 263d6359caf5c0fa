#include "qv/demo/demo_studio_seed.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "qv/demo/demo_ids.hpp"

namespace qv::demo {
namespace {

using backend::ReleaseChannel;
using backend::VersionState;
using backend::VersionStepKey;
using backend::VersionStepState;

constexpr std::string_view kCreatorPrefix = "qorvstudio/";
constexpr std::string_view kHomepage = "https://quorvel.example/creators/qorvstudio";

backend::VersionScan clean_scan() {
  return {backend::ScanVerdict::clean, {{"static", backend::ScanVerdict::clean, std::nullopt}}};
}

backend::VersionStep step(VersionStepKey key, VersionStepState state, std::optional<std::string> message,
                          std::optional<std::string> at) {
  return {key, state, std::move(message), std::move(at)};
}

backend::StudioMediaItem media(std::string id, std::string url, std::uint32_t width, std::uint32_t height,
                               std::optional<std::string> caption, bool featured) {
  return {std::move(id), std::move(url), width, height, std::move(caption), featured};
}

void add_dataset_project(const FixtureDataset& dataset, const FixtureMod& fixture, DemoStudioSeed& seed) {
  std::vector<FixtureChangelog> entries;
  if (auto log = dataset.changelog.find(fixture.ref); log != dataset.changelog.end()) {
    entries = log->second;
  } else {
    entries.push_back({fixture.version, fixture.updated_at.substr(0, 10), "First release."});
  }
  const std::uint64_t n = entries.size();
  const std::uint64_t weights = n * (n + 1) / 2;
  const auto slash = fixture.ref.rfind('/');
  const std::string slug = fixture.ref.substr(slash + 1);

  backend::StudioProject project;
  for (std::uint64_t i = 0; i < n; ++i) {
    const FixtureChangelog& entry = entries[i];
    const std::string id = demo_version_id(fixture.ref, entry.version);
    const std::string at = entry.date + "T09:00:00Z";

    backend::VersionStatus status;
    status.id = id;
    status.version = entry.version;
    status.status = VersionState::published;
    for (auto key : {VersionStepKey::upload, VersionStepKey::validate, VersionStepKey::scan, VersionStepKey::review,
                     VersionStepKey::publish}) {
      status.steps.push_back(step(key, VersionStepState::done, std::nullopt, at));
    }
    status.scan = clean_scan();
    status.review = backend::VersionReview{backend::ReviewDecision::approve, std::nullopt, {}};
    seed.versions.insert_or_assign(id, std::move(status));

    backend::StudioVersion version;
    version.id = id;
    version.version = entry.version;
    version.channel = ReleaseChannel::release;
    version.status = VersionState::published;
    version.changelog = entry.notes;
    version.game_builds = dataset.game_build;
    version.size_bytes = fixture.size_bytes;
    version.downloads = fixture.downloads * (n - i) / weights;
    version.created_at = at;
    version.published_at = at;
    version.files.push_back(demo_draft_file(id, "primary", fmt::format("{}-{}.qorv", slug, entry.version),
                                            fixture.size_bytes, "published"));
    if (i == 0) {
      version.files.push_back(demo_draft_file(id + "#guide", "optional", "install-guide.pdf", 1'184'512, "published"));
    }
    project.versions.push_back(std::move(version));
  }

  project.media.push_back(media("med_" + hash12(fixture.ref + "#cover"), "art:" + fixture.art, 1280, 720,
                                std::nullopt, true));
  if (fixture.ref == "qorvstudio/enhanced-vice-city-lighting") {
    project.media.push_back(media("med_" + hash12(fixture.ref + "#hero"), "art:sunset-palms-hero", 1920, 1080,
                                  "Golden hour on Ocean Drive", false));
  }
  project.id = "prj_" + hash12(fixture.ref);
  project.ref = fixture.ref;
  project.name = fixture.name;
  project.summary = fixture.summary;
  project.status = backend::PublicationStatus::published;
  project.thumbnail_url = "art:" + fixture.art;
  if (project.versions.empty()) {
    // A changelog list the data set gives holds at least one version; an empty one is its defect.
    std::fputs("demo data set: at least one version\n", stderr);
    std::abort();
  }
  const auto& first = project.versions.front();
  project.latest_version = backend::StudioLatestVersion{first.id, *first.version, VersionState::published};
  project.downloads = fixture.downloads;
  project.rating = backend::Rating{fixture.rating, fixture.ratings};
  project.updated_at = fixture.updated_at;
  project.kind = fixture.kind;
  project.categories = fixture.categories;
  project.tags = fixture.tags;
  project.license = "CC-BY-NC-4.0";
  project.nsfw = false;
  project.links.homepage = std::string(kHomepage);
  project.description_md = fmt::format("## {}\n\n{}\n", fixture.name, fixture.description);
  project.created_at = "2024-12-01T10:00:00Z";
  seed.projects.push_back(std::move(project));
}

void add_neon_reflections(const FixtureDataset& dataset, DemoStudioSeed& seed) {
  const std::string ref = "qorvstudio/neon-reflections";
  const std::string a = demo_version_id(ref, "0.9.0");
  const std::string b = demo_version_id(ref, "1.0.0");

  backend::StudioVersion version_b;
  version_b.id = b;
  version_b.version = "1.0.0";
  version_b.channel = ReleaseChannel::release;
  version_b.status = VersionState::draft;
  version_b.changelog = "Night presets and an install guide.";
  version_b.game_builds = dataset.game_build;
  version_b.created_at = "2025-03-09T10:00:00Z";
  version_b.files.push_back(demo_draft_file(b + "#presets", "optional", "night-presets.zip", 2'457'600, "uploaded"));
  version_b.files.push_back(demo_draft_file(b + "#guide", "optional", "install-guide.pdf", 880'640, "uploaded"));

  backend::StudioVersion version_a;
  version_a.id = a;
  version_a.version = "0.9.0";
  version_a.channel = ReleaseChannel::beta;
  version_a.status = VersionState::in_review;
  version_a.changelog = "First beta.";
  version_a.game_builds = dataset.game_build;
  version_a.size_bytes = 312'475'648;
  version_a.created_at = "2025-03-07T18:02:00Z";
  version_a.files.push_back(demo_draft_file(a, "primary", "neon-reflections-0.9.0.qorv", 312'475'648, "uploaded"));
  version_a.files.push_back(demo_draft_file(a + "#readme", "optional", "README.md", 4'096, "uploaded"));
  for (auto& file : version_a.files) file.scan_status = "clean";

  backend::StudioProject project;
  project.id = "prj_neonreflect";
  project.ref = ref;
  project.name = "Neon Reflections";
  project.summary = "Wet-street reflections for neon signs.";
  project.status = backend::PublicationStatus::in_review;
  project.thumbnail_url = "art:neon-street";
  project.latest_version = backend::StudioLatestVersion{a, "0.9.0", VersionState::in_review};
  project.downloads = 0;
  project.updated_at = "2025-03-07T18:05:00Z";
  project.kind = backend::ModKind::AssetPack;
  project.categories = {"visuals"};
  project.tags = {"neon", "reflections"};
  project.license = "CC-BY-4.0";
  project.description_md = "Wet-street reflections for every neon sign in Vice City.\n";
  project.media.push_back(media("med_" + hash12(ref + "#cover"), "art:neon-street", 1280, 720, std::nullopt, true));
  project.versions.push_back(std::move(version_b));
  project.versions.push_back(std::move(version_a));
  project.created_at = "2025-03-01T12:00:00Z";
  seed.projects.push_back(std::move(project));

  backend::VersionStatus status_a;
  status_a.id = a;
  status_a.version = "0.9.0";
  status_a.status = VersionState::in_review;
  status_a.steps = {step(VersionStepKey::upload, VersionStepState::done, std::nullopt, "2025-03-07T18:02:00Z"),
                    step(VersionStepKey::validate, VersionStepState::done, std::nullopt, "2025-03-07T18:03:00Z"),
                    step(VersionStepKey::scan, VersionStepState::done, std::nullopt, "2025-03-07T18:05:00Z"),
                    step(VersionStepKey::review, VersionStepState::running, "Waiting for a moderator", std::nullopt),
                    step(VersionStepKey::publish, VersionStepState::pending, std::nullopt, std::nullopt)};
  status_a.validation.push_back(
      {core_types::IssueSeverity::Warning, "content/README.txt", "Not referenced by any install rule."});
  status_a.scan = clean_scan();
  seed.versions.insert_or_assign(a, std::move(status_a));

  backend::VersionStatus status_b;
  status_b.id = b;
  status_b.version = "1.0.0";
  status_b.status = VersionState::draft;
  status_b.steps = {step(VersionStepKey::upload, VersionStepState::failed, "Upload cancelled.", "2025-03-09T10:12:00Z"),
                    step(VersionStepKey::validate, VersionStepState::pending, std::nullopt, std::nullopt),
                    step(VersionStepKey::scan, VersionStepState::pending, std::nullopt, std::nullopt),
                    step(VersionStepKey::review, VersionStepState::pending, std::nullopt, std::nullopt),
                    step(VersionStepKey::publish, VersionStepState::pending, std::nullopt, std::nullopt)};
  seed.versions.insert_or_assign(b, std::move(status_b));
}

void add_photo_mode(DemoStudioSeed& seed) {
  backend::StudioProject project;
  project.id = "prj_photomode";
  project.ref = "qorvstudio/vice-photo-mode";
  project.name = "Vice Photo Mode";
  project.summary = "Free camera, filters and poses for screenshots.";
  project.status = backend::PublicationStatus::draft;
  project.downloads = 0;
  project.updated_at = "2025-03-08T09:30:00Z";
  project.created_at = "2025-03-08T09:30:00Z";
  project.kind = backend::ModKind::Plugin;
  project.categories = {"ui"};
  project.tags = {"photo", "camera"};
  project.license = "MIT";
  seed.projects.push_back(std::move(project));
}

}  // namespace

backend::DraftFile demo_draft_file(std::string_view seed, std::string role, std::string filename,
                                           std::uint64_t size_bytes, std::string state) {
  backend::DraftFile file;
  file.id = "fil_" + hash12(seed);
  file.role = std::move(role);
  file.filename = std::move(filename);
  file.size_bytes = size_bytes;
  file.scan_status = state == "published" ? "clean" : "pending";
  file.state = std::move(state);
  return file;
}

backend::UploadFileState new_demo_upload_file(std::string upload_id, std::string role, std::string filename,
                                              std::uint64_t total_bytes) {
  backend::UploadFileState file;
  file.upload_id = std::move(upload_id);
  file.role = std::move(role);
  file.filename = std::move(filename);
  file.sent_bytes = 0;
  file.total_bytes = total_bytes;
  file.state = backend::UploadPhase::uploading;
  file.error = std::nullopt;
  return file;
}

DemoStudioSeed build_demo_studio_seed(const FixtureDataset& dataset) {
  DemoStudioSeed seed;
  for (const auto& fixture : dataset.mods) {
    if (fixture.ref.starts_with(kCreatorPrefix)) add_dataset_project(dataset, fixture, seed);
  }
  add_neon_reflections(dataset, seed);
  add_photo_mode(seed);
  return seed;
}

}  // namespace qv::demo
