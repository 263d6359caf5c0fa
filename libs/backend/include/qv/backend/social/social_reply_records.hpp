#pragma once
// How the web service's answers to the comment and collection requests read into the backend's
// answer records, and the names of the small word sets the social commands take. Members other
// than the declared ones are skipped; a repeated one fails with "duplicate field `{}`".
#include "qv/backend/shared/operation_choices.hpp"
#include "qv/backend/social/collection_answers.hpp"
#include "qv/backend/social/social_answers.hpp"
#include "qv/core_types/web/collection_calls.hpp"
#include "qv/core_types/web/social_records.hpp"
#include "qv/platform/json/record.hpp"

template <>
struct qv::json::Vocabulary<qv::backend::CollectionVisibility> {
  static constexpr std::array<std::string_view, 3> names{"public", "unlisted", "private"};
};

// The platform interface's own visibility, read from the same three texts.
template <>
struct qv::json::Vocabulary<qv::core_types::CollectionVisibility> {
  static constexpr std::array<std::string_view, 3> names{"public", "unlisted", "private"};
};

template <>
struct qv::json::Vocabulary<qv::backend::FollowTargetKind> {
  static constexpr std::array<std::string_view, 2> names{"project", "user"};
};

template <>
struct qv::json::Vocabulary<qv::backend::ReportSubjectKind> {
  static constexpr std::array<std::string_view, 4> names{"project", "version", "comment", "user"};
};

// The platform interface's own kinds of follows and reports read from the same texts (their
// vocabularies stand with the kinds).

template <>
struct qv::json::Record<qv::backend::PostedComment> {
  using R = qv::backend::PostedComment;
  static constexpr std::string_view name = "PostedComment";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{
      json::field("id", &R::id),
      json::field("parentId", &R::parent_id),
      json::field("bodyHtml", &R::body_html),
      json::field("createdAt", &R::created_at),
  };
};

template <>
struct qv::json::Record<qv::backend::EditedComment> {
  using R = qv::backend::EditedComment;
  static constexpr std::string_view name = "EditedComment";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{
      json::field("bodyHtml", &R::body_html),
      json::field("editedAt", &R::edited_at),
  };
};

template <>
struct qv::json::Record<qv::backend::MyCollection> {
  using R = qv::backend::MyCollection;
  static constexpr std::string_view name = "MyCollection";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{
      json::field("id", &R::id),
      json::field("name", &R::name),
      json::field("description", &R::description),
      json::field("visibility", &R::visibility, json::required),
      json::field("itemsCount", &R::items_count, json::required),
      json::field("updatedAt", &R::updated_at),
  };
};

template <>
struct qv::json::Record<qv::backend::PublishedCollection> {
  using R = qv::backend::PublishedCollection;
  static constexpr std::string_view name = "PublishedCollection";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json::field("id", &R::id), json::field("url", &R::url)};
};

template <>
struct qv::json::Record<qv::backend::CreatedCollection> {
  using R = qv::backend::CreatedCollection;
  static constexpr std::string_view name = "CreatedCollection";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json::field("id", &R::id)};
};

template <>
struct qv::json::Record<qv::backend::CollectionItemsAdded> {
  using R = qv::backend::CollectionItemsAdded;
  static constexpr std::string_view name = "CollectionItemsAdded";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json::field("added", &R::added, json::required)};
};
