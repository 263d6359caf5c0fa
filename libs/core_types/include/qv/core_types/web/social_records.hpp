#pragma once
// The social actions the core sends the web service (ratings, follows, comments, reports, pins,
// compatibility reports) and their answers.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "qv/manifest/versions/game_build.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::core_types {

// The values are capitalised, as the demo's follow keys print a kind ("Project", "User"); on the
// wire, and where the social calls list them, the kinds are "project", "user" (and "version",
// "comment" for reports).
enum class FollowTargetKind : std::uint8_t { Project, User };
enum class ReportSubjectKind : std::uint8_t { Project, Version, Comment, User };

// The kinds' JSON form: the strings "project", "user" (and "version", "comment" for reports).
json::JsonValue follow_target_kind_json(FollowTargetKind kind);
json::JsonValue report_subject_kind_json(ReportSubjectKind kind);

namespace social {
// Rates the mod's newest published version; without stars the user's rating is withdrawn.
struct Rate {
  std::string owner;
  std::string slug;
  std::optional<std::uint8_t> stars;  // 1 to 5
  bool operator==(const Rate&) const = default;
};
struct Follow {
  std::string target;
  FollowTargetKind kind = FollowTargetKind::Project;
  bool on = true;
  bool operator==(const Follow&) const = default;
};
struct Comment {
  std::string owner;
  std::string slug;
  std::string body;  // Markdown
  std::optional<std::string> parent_id;
  bool operator==(const Comment&) const = default;
};
struct ReportContent {
  ReportSubjectKind kind = ReportSubjectKind::Project;
  std::string subject_id;
  std::string reason;
  std::optional<std::string> details;
  bool operator==(const ReportContent&) const = default;
};
struct PinComment {
  std::string comment_id;
  bool pinned = true;
  bool operator==(const PinComment&) const = default;
};
// Whether a mod version works with a game build.
struct CompatReport {
  std::string version_id;
  manifest::BuildVersion build;
  bool works = true;
  bool operator==(const CompatReport&) const = default;
};
}  // namespace social

using SocialRequest = std::variant<social::Rate, social::Follow, social::Comment, social::ReportContent,
                                   social::PinComment, social::CompatReport>;

namespace social_reply {
struct Done {
  bool operator==(const Done&) const = default;
};
struct CommentPosted {
  std::string id;
  bool operator==(const CommentPosted&) const = default;
};
// The community's votes on the build after the report.
struct CompatReport {
  manifest::BuildVersion build;
  std::uint32_t votes_up = 0;
  std::uint32_t votes_down = 0;
  bool operator==(const CompatReport&) const = default;
};
}  // namespace social_reply

using SocialReply = std::variant<social_reply::Done, social_reply::CommentPosted, social_reply::CompatReport>;

}  // namespace qv::core_types

// The kinds as the page and the web service spell them.
template <>
struct qv::json::Vocabulary<qv::core_types::FollowTargetKind> {
  static constexpr std::array<std::string_view, 2> names{"project", "user"};
};

template <>
struct qv::json::Vocabulary<qv::core_types::ReportSubjectKind> {
  static constexpr std::array<std::string_view, 4> names{"project", "version", "comment", "user"};
};

