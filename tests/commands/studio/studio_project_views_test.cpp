// The studio's project list and project page over the fake web API.
#include "studio_commands_fixture.hpp"

#include <condition_variable>
#include <mutex>


namespace qv::commands::studio_test {
namespace {

// Holds a reply back until the test lets it go (or ten seconds passed); notes whether it was let go.
class HeldReply {
 public:
  Reply wait(Reply reply) {
    std::unique_lock lock(mutex_);
    released_.wait_for(lock, 10s, [&] { return open_; });
    return reply;
  }
  void release() {
    std::lock_guard lock(mutex_);
    open_ = true;
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool open_ = false;
};

constexpr std::string_view kVersions =
    R"({"items":[{"id":"v2","version":"1.1.0","channel":"beta","status":"published","createdAt":"c2","builds":["1.0.2","1.0.3"],)"
    R"("gameBuilds":">=1.0","sizeBytes":10,"yankReason":"old","files":[{"id":"f1","role":"primary","filename":"a.qorv"}]},)"
    R"({"id":"v1","channel":"release","status":"draft","createdAt":"c1","gameBuilds":" * "}]})";
constexpr std::string_view kMedia =
    R"({"items":[{"id":"m1","url":"https://cdn/m1.png","width":0,"height":9,"thumbnail":true},)"
    R"({"id":"m2","url":"https://cdn/m2.mp4","kind":"video"},{"id":"m3","url":"https://cdn/m3.png","caption":"Night"}]})";

TEST_F(StudioCommandsTest, ProjectListAnswersTheServicesProjectsInOrder) {
  sign_in();
  api.on("GET", "/v1/projects", json_reply(R"({"items":[],"next":null})"));
  EXPECT_EQ(call("studio_projects_list"), "ok []");

  api.on("GET", "/v1/projects",
         json_reply(fmt::format(R"({{"items":[{},{}]}})", wire_project("p1"),
                                wire_project("p2",
                                             R"(,"thumbnailUrl":"https://t","downloads":7,)"
                                             R"("latestVersion":{"id":"v1","version":"1.0.0","status":"in_review"})",
                                             R"("no-such-kind")"))));
  EXPECT_EQ(call("studio_projects_list"),
            R"(ok [{"id":"p1","ref":"x1/road-pack","name":"Road Pack","summary":"Roads","status":"published","thumbnailUrl":null,)"
            R"("latestVersion":null,"downloads":0,"rating":{"avg":4.5,"count":2},"updatedAt":"2025-02-03T04:05:06Z"},)"
            R"({"id":"p2","ref":"x1/road-pack","name":"Road Pack","summary":"Roads","status":"published","thumbnailUrl":"https://t",)"
            R"("latestVersion":{"id":"v1","version":"1.0.0","status":"in_review"},"downloads":7,"rating":{"avg":4.5,"count":2},)"
            R"("updatedAt":"2025-02-03T04:05:06Z"}])");

  // A reply without "items", and one bad project in the list, fail the whole list.
  api.on("GET", "/v1/projects", json_reply(R"({"total":0})"));
  const std::string missing = call("studio_projects_list");
  EXPECT_TRUE(missing.starts_with(R"(err {"code":"API_ERROR")")) << missing;
  EXPECT_NE(missing.find("missing field `items` at line 1 column"), std::string::npos) << missing;
  api.on("GET", "/v1/projects", json_reply(fmt::format(R"({{"items":[{}]}})", wire_project("p1", "", R"("config")", R"("gone")"))));
  EXPECT_TRUE(call("studio_projects_list").starts_with(R"(err {"code":"API_ERROR")"));

  api.on("GET", "/v1/projects", json_reply(R"({"title":"Unauthorized","status":401})", 401));
  EXPECT_TRUE(call("studio_projects_list").starts_with(R"(err {"code":"NOT_SIGNED_IN")"));
  for (const auto& r : own_requests()) EXPECT_EQ(r.header("Authorization"), "Bearer " + std::string(kStudioToken));
}

TEST_F(StudioCommandsTest, ProjectPageAssemblesTheProjectWithItsVersionsAndGallery) {
  sign_in();
  api.on("GET", "/v1/projects/p1",
         json_reply(wire_project("p1", R"(,"licenseText":"Mine","links":{"discord":"https://d","x":1},"tags":["a"])",
                                 R"({"plugin":null})")));
  api.on("GET", "/v1/projects/p1/versions", json_reply(std::string(kVersions)));
  api.on("GET", "/v1/projects/p1/media", json_reply(std::string(kMedia)));
  EXPECT_EQ(call("studio_project_get", R"({"projectId":"p1"})"),
            R"(ok {"id":"p1","ref":"x1/road-pack","name":"Road Pack","summary":"Roads","status":"published","thumbnailUrl":null,)"
            R"("latestVersion":null,"downloads":0,"rating":{"avg":4.5,"count":2},"updatedAt":"2025-02-03T04:05:06Z","kind":"plugin",)"
            R"("categories":[],"tags":["a"],"license":"","licenseText":"Mine","nsfw":false,"links":{"discord":"https://d"},)"
            R"("descriptionMd":"","media":[{"id":"m1","url":"https://cdn/m1.png","width":null,"height":9,"caption":null,"featured":true},)"
            R"({"id":"m3","url":"https://cdn/m3.png","width":null,"height":null,"caption":"Night","featured":false}],)"
            R"("versions":[{"id":"v2","version":"1.1.0","channel":"beta","status":"published","changelog":"","gameBuilds":"1.0.2, 1.0.3",)"
            R"("sizeBytes":10,"downloads":0,"createdAt":"c2","publishedAt":"c2","yankReason":null,"files":[{"id":"f1","role":"primary",)"
            R"("filename":"a.qorv","sizeBytes":0,"scanStatus":"","state":""}]},{"id":"v1","version":null,"channel":"release",)"
            R"("status":"draft","changelog":"","gameBuilds":"","sizeBytes":0,"downloads":0,"createdAt":"c1","publishedAt":null,)"
            R"("yankReason":null}],"createdAt":"2025-01-02T03:04:05Z"})");

  // A gallery the service does not know is an empty one; links that do not read are no links; a
  // kind that does not read fails the page after both reads were made.
  api.on("GET", "/v1/projects/p1/media", json_reply(R"({"title":"Not Found","status":404})", 404));
  const std::string page = call("studio_project_get", R"({"projectId":"p1"})");
  EXPECT_NE(page.find(R"("links":{"discord":"https://d"},"descriptionMd":"","media":[],"versions":[{"id":"v2")"), std::string::npos) << page;
  api.on("GET", "/v1/projects/p1", json_reply(wire_project("p1", R"(,"links":{"homepage":1})")));
  const std::string unread_links = call("studio_project_get", R"({"projectId":"p1"})");
  EXPECT_NE(unread_links.find(R"("links":{},"descriptionMd":"","media":[],"versions":[{"id":"v2")"), std::string::npos)
      << unread_links;

  api.on("GET", "/v1/projects/p1", json_reply(wire_project("p1", "", R"("Plugin")")));
  const std::string odd_kind = call("studio_project_get", R"({"projectId":"p1"})");
  EXPECT_TRUE(odd_kind.starts_with(R"(err {"code":"INTERNAL","message":"unexpected data shape: )")) << odd_kind;
}

TEST_F(StudioCommandsTest, ProjectPageReadsVersionsAndGalleryTogetherAndEndsAtTheFirstFailure) {
  sign_in();
  api.on("GET", "/v1/projects/p1", json_reply(wire_project("p1")));
  // Each read waits for the other to arrive: the page only comes together when both are in flight.
  auto both_arrived = [this] {
    return api.requests_to("GET", "/v1/projects/p1/versions").size() == api.requests_to("GET", "/v1/projects/p1/media").size();
  };
  auto together = [this, both_arrived](std::string body) {
    return [this, both_arrived, body](const httplib::Request&) {
      for (int i = 0; i < 1000 && !both_arrived(); ++i) std::this_thread::sleep_for(5ms);
      return both_arrived() ? json_reply(body) : json_reply(R"({"title":"Alone","status":409})", 409);
    };
  };
  api.on("GET", "/v1/projects/p1/versions", together(R"({"items":[]})"));
  api.on("GET", "/v1/projects/p1/media", together(R"({"items":[]})"));
  EXPECT_TRUE(call("studio_project_get", R"({"projectId":"p1"})").starts_with(R"(ok {"id":"p1")"));

  // The versions fail at once while the gallery is held: the page answers the versions' failure
  // without waiting for the gallery, and the reverse.
  for (const bool versions_fail : {true, false}) {
    auto held = std::make_shared<HeldReply>();
    const std::string failing = versions_fail ? "/v1/projects/p1/versions" : "/v1/projects/p1/media";
    const std::string waiting = versions_fail ? "/v1/projects/p1/media" : "/v1/projects/p1/versions";
    api.on("GET", failing, json_reply(R"({"title":"Broken","status":503,"detail":"down"})", 503));
    api.on("GET", waiting, [held](const httplib::Request&) { return held->wait(json_reply(R"({"items":[]})")); });
    EXPECT_EQ(call("studio_project_get", R"({"projectId":"p1"})"),
              R"(err {"code":"API_ERROR","details":{"code":null,"status":503},)"
              R"("message":"The platform returned an error (503): Broken (503): down"})")
        << failing;
    held->release();
  }
}

TEST_F(StudioCommandsTest, IdsGoIntoPathsAsOneEncodedSegment) {
  sign_in();
  struct Case {
    std::string id;
    std::string target;
  };
  const std::vector<Case> cases = {
      {"a/../b", "/v1/projects/a%2F..%2Fb"},
      {"a b/c", "/v1/projects/a+b%2Fc"},
      {"é?#x", "/v1/projects/%C3%A9%3F%23x"},
      {"*-._Az9~%", "/v1/projects/*-._Az9%7E%25"},
  };
  for (const auto& c : cases) {
    call("studio_project_get", json::to_compact(json::JsonValue(json::Object{{"projectId", c.id}})));
    EXPECT_EQ(seen().back(), "GET " + c.target) << c.id;
  }
  const std::size_t sent = own_requests().size();
  for (const std::string id : {"", ".", "..", "..."}) {
    EXPECT_EQ(call("studio_project_get", json::to_compact(json::JsonValue(json::Object{{"projectId", id}}))),
              studio_validation("That isn't a project id."))
        << id;
  }
  EXPECT_EQ(own_requests().size(), sent);
}

}  // namespace
}  // namespace qv::commands::studio_test
