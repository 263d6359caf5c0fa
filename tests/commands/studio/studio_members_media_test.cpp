// A studio project's members and gallery over the fake web API.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <variant>

#include "studio_commands_fixture.hpp"
#include "qv/commands/desktop/picked_paths.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/crypto/base64.hpp"

namespace qv::commands::studio_test {
namespace {

// A PNG header of the given size followed by some bytes (enough for the type and the size).
std::string png_of(std::uint32_t width, std::uint32_t height) {
  std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  for (std::uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((v >> shift) & 0xFF));
  }
  bytes += std::string("\x08\x06\0\0\0rest", 9);
  return bytes;
}

std::vector<std::filesystem::path> files_in(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) out.push_back(entry.path());
  return out;
}

constexpr std::string_view kGallery =
    R"({"items":[{"id":"m1","url":"https://cdn/1.png","width":0,"height":0,"thumbnail":true},{"id":"m2","url":"https://cdn/2.mp4","kind":"video"},)"
    R"({"id":"m3","url":"https://cdn/3.png","width":640,"height":480}]})";

TEST_F(StudioCommandsTest, MembersAreListedInvitedChangedAndRemoved) {
  sign_in();
  api.on("GET", "/v1/projects/p1/members", json_reply(R"({"items":[]})"));
  EXPECT_EQ(call("studio_members_list", R"({"projectId":"p1"})"), "ok []");
  const std::string listed =
      R"({"items":[{"userId":"u1","role":"owner","handle":"ann","displayName":"Ann"},{"userId":"u 2","role":"uploader"},)"
      R"({"userId":"u3","role":"maintainer","handle":"FOO"}]})";
  api.on("GET", "/v1/projects/p1/members", json_reply(listed));
  EXPECT_EQ(call("studio_members_list", R"({"projectId":"p1"})"),
            R"(ok [{"userId":"u1","handle":"ann","displayName":"Ann","avatarUrl":null,"role":"owner","pending":false},)"
            R"({"userId":"u 2","handle":"","displayName":null,"avatarUrl":null,"role":"uploader","pending":false},)"
            R"({"userId":"u3","handle":"FOO","displayName":null,"avatarUrl":null,"role":"maintainer","pending":false}])");

  // The invited handle is normalized; the answer is the listed member whose handle matches in any case.
  api.on("POST", "/v1/projects/p1/members", json_reply(listed));
  EXPECT_EQ(call("studio_member_invite", R"({"projectId":"p1","handle":"  @@Foo ","role":"maintainer"})"),
            R"(ok {"userId":"u3","handle":"FOO","displayName":null,"avatarUrl":null,"role":"maintainer","pending":false})");
  EXPECT_EQ(seen().back(), R"(POST /v1/projects/p1/members {"handle":"foo","role":"maintainer"})");
  EXPECT_EQ(call("studio_member_invite", R"({"projectId":"p1","handle":"bob","role":"uploader"})"),
            R"(err {"code":"INTERNAL","message":"the platform didn't return the new member"})");

  // A change answers the member with exactly that user id.
  api.on("PATCH", "/v1/projects/p1/members/u+2", json_reply(listed));
  EXPECT_EQ(call("studio_member_update", R"({"projectId":"p1","userId":"u 2","role":"maintainer"})"),
            R"(ok {"userId":"u 2","handle":"","displayName":null,"avatarUrl":null,"role":"uploader","pending":false})");
  EXPECT_EQ(seen().back(), R"(PATCH /v1/projects/p1/members/u+2 {"role":"maintainer"})");
  api.on("PATCH", "/v1/projects/p1/members/U1", json_reply(listed));
  EXPECT_EQ(call("studio_member_update", R"({"projectId":"p1","userId":"U1","role":"uploader"})"),
            R"(err {"code":"NOT_FOUND","message":"Member not found."})");

  api.on("DELETE", "/v1/projects/p1/members/u%2F..%2F2", Reply{204, "", {}, "application/json"});
  EXPECT_EQ(call("studio_member_remove", R"({"projectId":"p1","userId":"u/../2"})"), "ok null");
  EXPECT_EQ(seen().back(), "DELETE /v1/projects/p1/members/u%2F..%2F2");

  const std::size_t sent = own_requests().size();
  EXPECT_TRUE(call("studio_member_invite", R"({"projectId":"p1","handle":"bob","role":"admin"})")
                  .starts_with(R"(err "invalid args `role` for command `studio_member_invite`)"));
  EXPECT_EQ(call("studio_member_invite", R"({"projectId":"p1","handle":"-bob","role":"uploader"})"),
            studio_validation(R"(\"-bob\" isn't a Quorvel handle.)"));
  EXPECT_EQ(call("studio_members_list", "{}"), missing_key("studio_members_list", "projectId"));
  EXPECT_EQ(own_requests().size(), sent);
  api.on("GET", "/v1/projects/p1/members", json_reply(R"({"members":[]})"));
  EXPECT_TRUE(call("studio_members_list", R"({"projectId":"p1"})").starts_with(R"(err {"code":"API_ERROR")"));
}

TEST_F(StudioCommandsTest, PickedImagesAreSentAsTheirBytesTypedByTheirContent) {
  sign_in();
  const auto picked = dir.path() / "shot.jpg";  // a PNG under another name
  const std::string png = png_of(640, 480);
  std::ofstream(picked, std::ios::binary) << png;
  remember_picked_path(picked.string());
  api.on("POST", "/v1/projects/p1/media", json_reply(R"({"id":"m5","url":"https://cdn/5.png"})"));
  api.on("GET", "/v1/projects/p1/media", json_reply(std::string(kGallery)));

  // Not in the gallery yet: built from the answer, with the file's own size.
  EXPECT_EQ(call("studio_media_add", fmt::format(R"({{"projectId":"p1","path":" {} "}})", picked.string())),
            R"(ok {"id":"m5","url":"https://cdn/5.png","width":640,"height":480,"caption":null,"featured":false})");
  auto uploads = api.requests_to("POST", "/v1/projects/p1/media");
  ASSERT_EQ(uploads.size(), 1U);
  EXPECT_EQ(uploads[0].body, png);
  EXPECT_EQ(uploads[0].header("Content-Type"), "image/png");
  EXPECT_EQ(uploads[0].header("Authorization"), "Bearer " + std::string(kStudioToken));

  // Listed in the gallery: the gallery's view of it (a width of 0 is unknown).
  api.on("POST", "/v1/projects/p1/media", json_reply(R"({"id":"m1","url":"https://other","width":5,"height":6})"));
  EXPECT_EQ(call("studio_media_add", fmt::format(R"({{"projectId":"p1","path":"{}"}})", picked.string())),
            R"(ok {"id":"m1","url":"https://cdn/1.png","width":null,"height":null,"caption":null,"featured":true})");

  // Refusals of the service: the answer's text is quoted (never the token), and a 401 is not
  // retried with a renewed session.
  api.on("POST", "/v1/projects/p1/media",
         json_reply(fmt::format(R"({{"error":"bad token {}"}})", kStudioToken), 401));
  const std::string refused = call("studio_media_add", fmt::format(R"({{"projectId":"p1","path":"{}"}})", picked.string()));
  EXPECT_TRUE(refused.starts_with(R"(err {"code":"NOT_SIGNED_IN","details":{"code":null,"status":401})")) << refused;
  EXPECT_NE(refused.find("The platform returned an error (401): {\\\"error\\\":\\\"bad token <redacted>\\\"}"), std::string::npos) << refused;
  EXPECT_EQ(api.requests_to("POST", "/v1/projects/p1/media").size(), 3U);
  // The refusal's text is read in the charset its type names.
  api.on("POST", "/v1/projects/p1/media", Reply{413, "Bild zu gro\xDF", {}, "text/plain; charset=ISO-8859-1"});
  EXPECT_EQ(call("studio_media_add", fmt::format(R"({{"projectId":"p1","path":"{}"}})", picked.string())),
            R"x(err {"code":"API_ERROR","details":{"code":null,"status":413},"message":"The platform returned an error (413): Bild zu groß"})x");

  // What the picked-image check and the operation refuse, before any upload.
  const auto text_file = dir.path() / "notes.png";
  std::ofstream(text_file) << "hello, not an image";
  remember_picked_path(text_file.string());
  const auto unpicked = dir.path() / "other.png";
  std::ofstream(unpicked, std::ios::binary) << png;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {text_file.string(), studio_validation("Use a PNG, JPEG, GIF or WebP image.")},
      {unpicked.string(), R"(err {"code":"PERMISSION_DENIED","message":"Choose the image again with the picker (or drop it on the window)."})"},
      {(dir.path() / "a.bmp").string(), studio_validation("Pick a PNG, JPEG, GIF, WebP or AVIF image.")},
  };
  for (const auto& [path, answer] : cases) {
    EXPECT_EQ(call("studio_media_add", json::to_compact(json::JsonValue(json::Object{{"projectId", "p1"}, {"path", path}, {"data", nullptr}}))),
              answer)
        << path;
  }
  EXPECT_EQ(api.requests_to("POST", "/v1/projects/p1/media").size(), 4U);
}

// Offline, with a session the identity provider couldn't renew (so no token is held): the upload
// is not sent and the answer says the app is offline, not that the user must sign in again.
TEST_F(StudioCommandsTest, AnImageAddedOfflineWithoutATokenIsRefusedAsOffline) {
  sign_in();
  const auto picked = dir.path() / "shot.png";
  std::ofstream(picked, std::ios::binary) << png_of(64, 48);
  remember_picked_path(picked.string());
  provider.script("POST /user_management/authenticate", {net::test::IdpReply{503, R"({"error":"unavailable"})"}});
  auto outcome = platform::run_sync(runtime, auth().refresh_session(true));
  ASSERT_TRUE(std::holds_alternative<core::session_state::OfflineGrace>(outcome));
  EXPECT_EQ(call("studio_media_add", fmt::format(R"({{"projectId":"p1","path":"{}"}})", picked.string())),
            R"(err {"code":"OFFLINE","message":"You appear to be offline: the platform can't be reached"})");
  EXPECT_TRUE(api.requests_to("POST", "/v1/projects/p1/media").empty());
}

// A large image over a slow line: the upload takes longer than the web API's whole-request limit
// and succeeds, since it never stands still.
class StudioSlowLineTest : public StudioCommandsTest {
 protected:
  StudioSlowLineTest() { api_request_timeout = 300ms; }
};

TEST_F(StudioSlowLineTest, AnImageUploadIsLimitedByStallsNotByTheRequestLimit) {
  sign_in();
  const auto picked = dir.path() / "large.png";
  std::string png = png_of(4000, 3000);
  png.resize(3u << 20, 'x');
  std::ofstream(picked, std::ios::binary) << png;
  remember_picked_path(picked.string());
  api.read_slowly("/v1/projects/p1/media", 64u << 10, 20ms);  // about 3 MiB a second: a second for the image
  api.on("POST", "/v1/projects/p1/media", json_reply(R"({"id":"m9","url":"https://cdn/9.png"})"));
  EXPECT_EQ(call("studio_media_add", fmt::format(R"({{"projectId":"p1","path":"{}"}})", picked.string())),
            R"(ok {"id":"m9","url":"https://cdn/9.png","width":4000,"height":3000,"caption":null,"featured":false})");
  auto uploads = api.requests_to("POST", "/v1/projects/p1/media");
  ASSERT_EQ(uploads.size(), 1U);
  EXPECT_EQ(uploads[0].body.size(), png.size());
}

// The crop dialog's preview: the picked file's bytes as a data URL, typed by their content, without
// the web service; what the picked-image check refuses is never opened.
TEST_F(StudioCommandsTest, PickedImagesArePreviewedAsDataUrlsOfTheirContent) {
  const auto picked = dir.path() / "shot.png";  // JPEG bytes under a PNG name
  std::ofstream(picked, std::ios::binary) << std::string("\xFF\xD8\xFF", 3);
  remember_picked_path(picked.string());
  const auto gone = dir.path() / "gone.png";
  remember_picked_path(gone.string());
  const auto unpicked = dir.path() / "other.png";
  std::ofstream(unpicked, std::ios::binary) << png_of(1, 1);
  const auto read = [&](const std::filesystem::path& path) {
    return call("studio_media_read", json::to_compact(json::JsonValue(json::Object{{"path", path.string()}})));
  };
  EXPECT_EQ(read(picked), R"(ok "data:image/jpeg;base64,/9j/")");
  EXPECT_EQ(read(gone), R"(err {"code":"NOT_FOUND","message":"Image not found: )" + gone.string() + R"("})");
  EXPECT_EQ(read(unpicked), R"(err {"code":"PERMISSION_DENIED","message":"Choose the image again with the picker (or drop it on the window)."})");
  EXPECT_EQ(call("studio_media_read", "{}"), missing_key("studio_media_read", "path"));
  EXPECT_TRUE(api.requests().empty());
}

TEST_F(StudioCommandsTest, EditedImagesGoThroughAPrivateTemporaryFileThatNeverOutlivesTheCall) {
  sign_in();
  // This process's edited images in the system's temporary folder.
  const auto edited_images = [] {
    std::error_code ec;
    const std::string mine = fmt::format("quorvel-media-{}-", ::getpid());
    std::vector<std::filesystem::path> out;
    for (const auto& file : files_in(std::filesystem::temp_directory_path(ec))) {
      if (file.filename().string().starts_with(mine)) out.push_back(file);
    }
    return out;
  };
  ASSERT_TRUE(edited_images().empty());
  const std::string png = png_of(2, 3);
  // While the upload is in flight its file exists, private, in the system's temporary folder.
  std::vector<std::string> during;
  api.on("POST", "/v1/projects/p1/media", [&](const httplib::Request&) {
    for (const auto& file : edited_images()) {
      struct stat st {};
      ::lstat(file.c_str(), &st);
      during.push_back(fmt::format("{} {:o}", file.filename().string().substr(0, 14) + file.extension().string(), st.st_mode & 0777));
    }
    return json_reply(R"({"id":"m7","url":"https://cdn/7.png"})");
  });
  api.on("GET", "/v1/projects/p1/media", json_reply(R"({"title":"Not Found","status":404})", 404));
  const std::string data = "data:image/webp;base64," + platform::base64_encode(png);
  // "data" wins: the path names no file and was never picked.
  EXPECT_EQ(call("studio_media_add", json::to_compact(json::JsonValue(json::Object{{"projectId", "p1"}, {"path", "/nowhere/x.png"}, {"data", data}}))),
            R"(ok {"id":"m7","url":"https://cdn/7.png","width":2,"height":3,"caption":null,"featured":false})");
  EXPECT_EQ(during, (std::vector<std::string>{"quorvel-media-.png 600"}));
  EXPECT_EQ(api.requests_to("POST", "/v1/projects/p1/media").at(0).body, png);
  EXPECT_TRUE(edited_images().empty());

  // The file goes after a failed upload too.
  api.on("POST", "/v1/projects/p1/media", json_reply(R"({"title":"Nope","status":500})", 500));
  EXPECT_TRUE(call("studio_media_add", json::to_compact(json::JsonValue(json::Object{{"projectId", "p1"}, {"path", ""}, {"data", data}})))
                  .starts_with(R"(err {"code":"API_ERROR")"));
  EXPECT_TRUE(edited_images().empty());

  // Edited images that are refused write nothing and send nothing.
  const std::size_t sent = api.requests_to("POST", "/v1/projects/p1/media").size();
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"", "Use a PNG, JPEG, GIF or WebP image."},
      {"data:image/png;base64,iVBORw0KGgo", "The edited image couldn't be read. Try again."},
      {"data:image/png;base64," + platform::base64_encode(std::string("GIF89a....")).substr(0, 14) + "-_", "The edited image couldn't be read. Try again."},
      {"data:image/png;base64," + std::string(27'962'029, 'A'), "Images can be at most 20 MB."},
      {"data:image/png;base64," + platform::base64_encode(std::string("just text")), "Use a PNG, JPEG, GIF or WebP image."},
  };
  for (const auto& [text, message] : refused) {
    EXPECT_EQ(call("studio_media_add", json::to_compact(json::JsonValue(json::Object{{"projectId", "p1"}, {"path", "x"}, {"data", text}}))),
              studio_validation(message))
        << text.substr(0, 40);
  }
  EXPECT_TRUE(edited_images().empty());
  EXPECT_EQ(api.requests_to("POST", "/v1/projects/p1/media").size(), sent);
  EXPECT_TRUE(call("studio_media_add", R"({"projectId":"p1","path":"x","data":5})")
                  .starts_with(R"(err "invalid args `data` for command `studio_media_add`)"));
  EXPECT_EQ(call("studio_media_add", R"({"projectId":"p1","data":"x"})"), missing_key("studio_media_add", "path"));
}

TEST_F(StudioCommandsTest, GalleryIsArrangedImageByImageAndImagesAreRemoved) {
  sign_in();
  api.on("GET", "/v1/projects/p1/media", json_reply(std::string(kGallery)));
  api.on("PATCH", "/v1/projects/p1/media/m3", json_reply("{}"));
  api.on("PATCH", "/v1/projects/p1/media/m1", json_reply("{}"));
  const std::string gallery =
      R"([{"id":"m1","url":"https://cdn/1.png","width":null,"height":null,"caption":null,"featured":true},)"
      R"({"id":"m3","url":"https://cdn/3.png","width":640,"height":480,"caption":null,"featured":false}])";
  EXPECT_EQ(call("studio_media_arrange", R"({"projectId":"p1","order":["m3","m1"],"featured":"m1"})"), "ok " + gallery);
  EXPECT_EQ(seen(), (std::vector<std::string>{"GET /v1/projects/p1/media", R"(PATCH /v1/projects/p1/media/m3 {"featured":false,"position":0})",
                                              R"(PATCH /v1/projects/p1/media/m1 {"featured":true,"position":1,"thumbnail":true})",
                                              "GET /v1/projects/p1/media"}));
  EXPECT_EQ(call("studio_media_arrange", R"({"projectId":"p1","order":["m1"],"featured":null})"), "ok " + gallery);
  EXPECT_EQ(seen()[5], R"(PATCH /v1/projects/p1/media/m1 {"position":0})");
  EXPECT_EQ(call("studio_media_arrange", R"({"projectId":"p1","order":[]})"), "ok " + gallery);
  EXPECT_EQ(seen().size(), 9U);  // the two readings of the gallery alone

  // Refused before any change: a video, an unknown id, a cover outside the order.
  EXPECT_EQ(call("studio_media_arrange", R"({"projectId":"p1","order":["m1","m2"]})"),
            R"(err {"code":"NOT_FOUND","message":"Image m2 isn't in this project's gallery."})");
  EXPECT_EQ(call("studio_media_arrange", R"({"projectId":"p1","order":["m1"],"featured":"m3"})"),
            studio_validation("The featured image must be one of the images."));
  EXPECT_EQ(call("studio_media_arrange", R"({"projectId":"p1","order":[],"featured":"m3"})"),
            studio_validation("The featured image must be one of the images."));
  EXPECT_EQ(seen().size(), 10U);
  EXPECT_TRUE(call("studio_media_arrange", R"({"projectId":"p1","order":["m1",2]})")
                  .starts_with(R"(err "invalid args `order` for command `studio_media_arrange`)"));

  // A placing that fails stops the arrangement; what was placed stays placed.
  api.on("PATCH", "/v1/projects/p1/media/m1", Reply{200, "not json", {}, "text/plain"});
  EXPECT_TRUE(call("studio_media_arrange", R"({"projectId":"p1","order":["m3","m1","m3"]})").starts_with(R"(err {"code":"API_ERROR")"));
  EXPECT_EQ(seen().size(), 13U);

  // The gallery may also come as a bare array of its entries.
  api.on("GET", "/v1/projects/p1/media",
         json_reply(R"( [{"id":"m1","url":"https://cdn/1.png","thumbnail":true},{"id":"m2","url":"https://cdn/2.mp4","kind":"video"},)"
                    R"({"id":"m3","url":"https://cdn/3.png","width":640,"height":480}] )"));
  EXPECT_EQ(call("studio_media_arrange", R"({"projectId":"p1","order":["m3"]})"), "ok " + gallery);

  api.on("DELETE", "/v1/projects/p1/media/m+1%2F", Reply{204, "", {}, "application/json"});
  EXPECT_EQ(call("studio_media_remove", R"({"projectId":"p1","mediaId":"m 1/"})"), "ok null");
  EXPECT_EQ(call("studio_media_remove", R"({"projectId":"p1","mediaId":"gone"})"),
            R"x(err {"code":"NOT_FOUND","details":{"code":null,"status":404},"message":"The platform returned an error (404): Not Found (404)"})x");
}

}  // namespace
}  // namespace qv::commands::studio_test
