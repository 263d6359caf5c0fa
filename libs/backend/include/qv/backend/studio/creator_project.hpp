#pragma once
// A creator's project in the studio, as the backend answers it: the list's item
// (`StudioProjectListItem`) and the page's full record (`StudioProject`: the item's ten members
// followed by the details, the media and the versions).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/backend/library_records/catalogue_snippets.hpp"
#include "qv/backend/library_records/library_enums.hpp"
#include "qv/backend/studio/studio_status_records.hpp"
#include "qv/platform/json/reader.hpp"

namespace qv::json {
class Object;
}

namespace qv::backend {

// The publication status of a project; the studio views and the demo's projects call it
// `ProjectStatus` (the alias below). It converts to and from its values, so that it compares and
// switches like an enumeration.
class PublicationStatus {
 public:
  enum Value : std::uint8_t { draft, in_review, published, unlisted, archived, removed };
  static constexpr std::array<std::string_view, 6> names{"draft", "in_review", "published", "unlisted", "archived", "removed"};

  constexpr PublicationStatus() noexcept = default;
  constexpr PublicationStatus(Value value) noexcept : value_(value) {}  // NOLINT: converts by design
  constexpr operator Value() const noexcept { return value_; }       // NOLINT: converts by design

  [[nodiscard]] constexpr std::string_view text() const noexcept { return names[value_]; }

  // A value name, or an object with a value name as its only key and null as its value; any other
  // name is the reader's unknown-value error, which lists the six.
  static json::Result<PublicationStatus> deserialize(json::Reader& reader);
  // The value of one of the six names; any other name is the unknown-value error.
  static json::Result<PublicationStatus> variant_from_name(std::string_view name,
                                                           json::Quoting quoting = json::Quoting::values);

 private:
  Value value_ = draft;
};
using ProjectStatus = PublicationStatus;
// The listing a creator can choose for a project: three of the publication statuses.
enum class ListingStatus : std::uint8_t { published, unlisted, archived };
// The same three values as the project's visibility that an edit sends.
using ProjectVisibility = ListingStatus;
// The channel a version is offered on.
class ReleaseChannel {
 public:
  enum Value : std::uint8_t { release, beta, alpha };
  static constexpr std::array<std::string_view, 3> names{"release", "beta", "alpha"};

  constexpr ReleaseChannel() noexcept = default;
  constexpr ReleaseChannel(Value value) noexcept : value_(value) {}  // NOLINT: converts by design
  constexpr operator Value() const noexcept { return value_; }       // NOLINT: converts by design

  [[nodiscard]] constexpr std::string_view text() const noexcept { return names[value_]; }

  // A channel's text, or an object whose only member is the text with the value null; any other
  // text is the reader's unknown-value error, which lists the three in order.
  static json::Result<ReleaseChannel> deserialize(json::Reader& reader);
  // A command argument taken apart into the variant's name and its payload (none, or the value
  // beside the name): one of the three names, with no payload or a null one.
  static json::Result<ReleaseChannel> variant_from_value(std::string_view name, const json::JsonValue* payload);

 private:
  Value value_ = release;
};
std::string_view publication_status_name(PublicationStatus v);
std::string_view listing_status_name(ListingStatus v);
// The publication status a chosen listing gives the project.
PublicationStatus listed_publication_status(ListingStatus v);

struct StudioLatestVersion {
  std::string id;
  std::string version;
  VersionState status = VersionState::draft;

  // "latestVersion" of a project: null gives none, an object the newest version (all three keys
  // required, others skipped).
  static json::Result<std::optional<StudioLatestVersion>> deserialize_optional(json::Reader& reader);
};

struct StudioLinks {
  std::optional<std::string> homepage;
  std::optional<std::string> source;
  std::optional<std::string> issues;
  std::optional<std::string> discord;
  std::optional<std::string> donate;

  // Puts "links" into a request body: null without a links record, else an object of the links
  // that are set.
  static void to_value(json::Object& body, const std::optional<StudioLinks>& links);
};

struct StudioMediaItem {
  std::string id;
  std::string url;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::string> caption;
  bool featured = false;
};

// One file of a version, as the web service lists it and as the page receives it.
struct DraftFile {
  std::string id;
  std::string role;
  std::string filename;
  std::uint64_t size_bytes = 0;
  std::string scan_status;
  std::string state;

  // The files of a version as the web service lists them, in order; the first file that does not
  // read fails the list, as does a value that is not an array.
  static json::Result<std::vector<DraftFile>> deserialize_list(json::Reader& reader);
};

struct StudioVersion {
  std::string id;
  std::optional<std::string> version;
  ReleaseChannel channel = ReleaseChannel::release;
  VersionState status = VersionState::draft;
  std::string changelog;
  std::string game_builds;
  std::uint64_t size_bytes = 0;
  std::uint64_t downloads = 0;
  std::string created_at;
  std::optional<std::string> published_at;
  std::optional<std::string> yank_reason;
  std::vector<DraftFile> files;

  // Appends the version's object as compact JSON text: the members in the page's order, none as
  // null, "files" (only when the version has files) as an array of the six file members.
  static void serialize(const StudioVersion& version, std::string& out);
};

// One project of the studio's list. The list command's record calls it StudioProjectListItem;
// the project views and the demo speak of the same ten members as a project summary
// (`StudioProjectSummary`, the alias after it).
struct StudioProjectListItem {
  std::string id;
  std::string ref;  // owner "/" slug
  std::string name;
  std::string summary;
  PublicationStatus status = PublicationStatus::draft;
  std::optional<std::string> thumbnail_url;
  std::optional<StudioLatestVersion> latest_version;
  std::uint64_t downloads = 0;
  Rating rating;
  std::string updated_at;
};
using StudioProjectSummary = StudioProjectListItem;

// The project page: the list item's members, then these.
struct StudioProject : StudioProjectListItem {
  ModKind kind = ModKind::AssetPack;
  std::vector<std::string> categories;
  std::vector<std::string> tags;
  std::string license;
  std::optional<std::string> license_text;
  bool nsfw = false;
  StudioLinks links;
  std::string description_md;
  std::vector<StudioMediaItem> media;
  std::vector<StudioVersion> versions;
  std::string created_at;
};

}  // namespace qv::backend
