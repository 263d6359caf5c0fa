#pragma once
// The signed-in demo creator over the standard demo for the studio operation tests, with a valid
// project draft and the refusal of an answer.
#include <gtest/gtest.h>

#include <expected>
#include <string>

#include "demo_operations_fixture.hpp"
#include "qv/backend/backend_records.hpp"

namespace qv::demo::testing {

// The error of an answer that must be a refusal (INTERNAL "no refusal" when it was not).
template <class T>
AppError studio_refusal_of(std::expected<T, AppError> answer) {
  EXPECT_FALSE(answer.has_value());
  if (answer) return AppError{backend::ErrorCode::Internal, "no refusal", std::nullopt};
  EXPECT_EQ(answer.error().details, std::nullopt);
  return std::move(answer.error());
}

inline backend::StudioProjectDraft studio_draft(std::string slug) {
  backend::StudioProjectDraft draft;
  draft.slug = std::move(slug);
  draft.name = "Night Market";
  draft.summary = "Street stalls after dark.";
  draft.kind = backend::ModKind::Script;
  draft.categories = {"world"};
  draft.tags = {"night", "market"};
  draft.license = "MIT";
  return draft;
}

struct DemoStudioProjectFixture : DemoOperationsTest {
  // The demo creator's handle.
  static constexpr const char* kHandle = "qorvstudio";
  // A seeded draft project without versions and without a stored member list.
  static constexpr const char* kDraftProject = "prj_photomode";

  backend::StudioProject create(std::string slug) {
    auto created = run(demo.studio_project_create(studio_draft(std::move(slug))));
    EXPECT_TRUE(created) << created.error().message;
    return created ? *created : backend::StudioProject{};
  }
  template <class T>
  AppError refused(asio::awaitable<std::expected<T, AppError>> op) {
    return studio_refusal_of(run(std::move(op)));
  }
  backend::StudioProject stored_project(const std::string& id) {
    auto locked = demo.lock_state();
    auto found = std::ranges::find(locked->projects, id, &backend::StudioProject::id);
    EXPECT_NE(found, locked->projects.end()) << id;
    return found != locked->projects.end() ? *found : backend::StudioProject{};
  }
};

}  // namespace qv::demo::testing
