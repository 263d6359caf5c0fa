#pragma once
// The small closed word sets that backend operations take as arguments.
#include <cstdint>

namespace qv::backend {

// The kind of a link opened from the web site: "mod", "install", "collection", "user".
enum class HandoffKind : std::uint8_t { mod, install, collection, user };
// What a follow targets: "project", "user".
enum class FollowTargetKind : std::uint8_t { project, user };
// What a report is about: "project", "version", "comment", "user".
enum class ReportSubjectKind : std::uint8_t { project, version, comment, user };
// Who sees a collection: "public", "unlisted", "private".
enum class CollectionVisibility : std::uint8_t { public_, unlisted, private_ };
// How the game starts: "modded", "clean".
enum class PlayMode : std::uint8_t { modded, clean };
// A studio member's role: "owner", "maintainer", "uploader" (invitations and changes take the last two).
enum class MemberRole : std::uint8_t { owner, maintainer, uploader };

}  // namespace qv::backend
