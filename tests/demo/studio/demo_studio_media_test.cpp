// The demo studio's gallery: images read from real files into data URLs, the cover and the
// project's thumbnail, the 20-image and 5 MiB limits, and refusals that change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "demo_operations_fixture.hpp"
#include "demo_state_snapshot.hpp"
#include "demo_studio_snapshot.hpp"
#include "demo_temp_folder.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/crypto/base64.hpp"

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

namespace qv::demo {
namespace {

using backend::ErrorCode;
using backend::StudioMediaItem;
using testing::DemoTempFolder;
using testing::write_demo_file;
using testing::write_png_of_size;

constexpr std::string_view kEmptyGallery = "prj_photomode";  // a seeded draft without images
const std::string kAvif("\0\0\0\x1c" "ftypavif\0\0\0\0avifmif1", 24);

// A GIF header of 320 × 240.
std::string gif_320x240() { return std::string("GIF89a\x40\x01\xf0\x00\x00\x00", 12); }

struct DemoStudioMediaTest : testing::DemoOperationsTest {
  DemoTempFolder files;

  std::string file(std::string_view name, std::string_view bytes) {
    write_demo_file(files / name, bytes);
    return (files / name).string();
  }

  backend::StudioProject project(std::string_view id) {
    auto locked = demo.lock_state();
    for (const auto& p : locked->projects) {
      if (p.id == id) return p;
    }
    ADD_FAILURE() << "no project " << id;
    return {};
  }

  // The gallery of `id` holds `count` images "img-0", "img-1", ..., the first the cover.
  void fill_gallery(std::string_view id, std::size_t count) {
    change_state([&](DemoState& state) {
      for (auto& p : state.projects) {
        if (p.id != id) continue;
        p.media.clear();
        for (std::size_t i = 0; i < count; ++i) {
          p.media.push_back({"img-" + std::to_string(i), "art:" + std::to_string(i), 1, 1, std::nullopt, i == 0});
        }
        p.thumbnail_url = count > 0 ? std::optional<std::string>("art:0") : std::nullopt;
      }
    });
  }

  std::vector<std::string> gallery_ids(std::string_view id) {
    std::vector<std::string> out;
    for (const auto& item : project(id).media) out.push_back(item.id);
    return out;
  }
};

TEST_F(DemoStudioMediaTest, TheFirstImageBecomesTheCoverAndTheThumbnail) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\x0dIHDR\0\0\x02\x80\0\0\x01\xe0", 16);
  auto first = run(demo.studio_media_add(std::string(kEmptyGallery), "  " + file("shot.bin", png) + "\n"));
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(first->featured);
  EXPECT_EQ(first->url, "data:image/png;base64," + platform::base64_encode(png));
  EXPECT_EQ(first->width, 640u);
  EXPECT_EQ(first->height, 480u);
  EXPECT_EQ(first->caption, std::nullopt);
  EXPECT_TRUE(first->id.starts_with("med_"));
  EXPECT_EQ(first->id.size(), 16u);
  EXPECT_EQ(first->id.find_first_not_of("0123456789abcdef", 4), std::string::npos) << first->id;
  auto after_first = project(kEmptyGallery);
  EXPECT_EQ(after_first.thumbnail_url, first->url);
  EXPECT_NE(after_first.updated_at, "2025-03-08T09:30:00Z");

  auto second = run(demo.studio_media_add(std::string(kEmptyGallery), file("anim.gif", gif_320x240())));
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_FALSE(second->featured);
  EXPECT_NE(second->id, first->id);
  EXPECT_EQ(second->url, "data:image/gif;base64," + platform::base64_encode(gif_320x240()));
  EXPECT_EQ(second->width, 320u);
  EXPECT_EQ(second->height, 240u);

  // A PNG signature with a header cut short has no size, and is still added.
  auto third = run(demo.studio_media_add(std::string(kEmptyGallery), file("short.png", std::string("\x89PNG\r\n\x1a\nabcd", 12))));
  ASSERT_TRUE(third) << third.error().message;
  EXPECT_EQ(third->width, std::nullopt);
  EXPECT_EQ(third->height, std::nullopt);

  const auto gallery = project(kEmptyGallery);
  EXPECT_EQ(gallery_ids(kEmptyGallery), (std::vector<std::string>{first->id, second->id, third->id}));
  EXPECT_EQ(gallery.thumbnail_url, first->url);
}

TEST_F(DemoStudioMediaTest, TheGalleryLimitAndTheSizeLimit) {
  // 19 images take one more; at 20 the limit answers before the file is opened (it does not exist).
  fill_gallery(kEmptyGallery, 19);
  auto twentieth = run(demo.studio_media_add(std::string(kEmptyGallery), file("a.png", std::string("\x89PNG\r\n\x1a\n", 8))));
  ASSERT_TRUE(twentieth) << twentieth.error().message;
  EXPECT_FALSE(twentieth->featured);
  auto full = run(demo.studio_media_add(std::string(kEmptyGallery), (files / "missing.png").string()));
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().code, ErrorCode::Validation);
  EXPECT_EQ(full.error().message, "A project can have at most 20 images.");
  EXPECT_EQ(project(kEmptyGallery).media.size(), 20u);

  // Exactly 5 MiB is read whole; one byte more is refused.
  fill_gallery(kEmptyGallery, 0);
  write_png_of_size(files / "exact.png", 5'242'880);
  write_png_of_size(files / "over.png", 5'242'881);
  auto exact = run(demo.studio_media_add(std::string(kEmptyGallery), (files / "exact.png").string()));
  ASSERT_TRUE(exact) << exact.error().message;
  EXPECT_EQ(exact->url.size(), std::string_view("data:image/png;base64,").size() + 4 * ((5'242'880 + 2) / 3));
  auto over = run(demo.studio_media_add(std::string(kEmptyGallery), (files / "over.png").string()));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().code, ErrorCode::Validation);
  EXPECT_EQ(over.error().message, "Images can be at most 5 MB.");
  EXPECT_EQ(project(kEmptyGallery).media.size(), 1u);
}

TEST_F(DemoStudioMediaTest, AnImageCountedBeforeItsReadGoesInWhateverCameMeanwhile) {
  // The gallery is counted once, before the file is read. Here the add and its read run on
  // executors the test turns by hand, and the gallery fills up while the file is being read.
  fill_gallery(kEmptyGallery, 19);
  const std::string png = file("shot.png", std::string("\x89PNG\r\n\x1a\n", 8));
  asio::io_context tasks;
  asio::io_context reads;
  auto tasks_busy = asio::make_work_guard(tasks);
  auto reads_busy = asio::make_work_guard(reads);
  demo.shared()->blocking_executor = reads.get_executor();
  auto answer = asio::co_spawn(tasks, demo.studio_media_add(std::string(kEmptyGallery), png), asio::use_future);
  tasks.poll();  // gate and count (19 images); the read waits on the pool
  change_state([](DemoState& state) {
    for (auto& p : state.projects) {
      if (p.id == kEmptyGallery) p.media.push_back({"img-19", "art:19", 1, 1, std::nullopt, false});
    }
  });
  EXPECT_EQ(reads.run_one(), 1u);  // the read
  tasks.poll();                    // the append
  demo.shared()->blocking_executor = runtime.blocking_executor();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  auto added = answer.get();
  ASSERT_TRUE(added) << added.error().message;
  EXPECT_FALSE(added->featured);
  const auto ids = gallery_ids(kEmptyGallery);
  ASSERT_EQ(ids.size(), 21u);
  EXPECT_EQ(ids.back(), added->id);
  // The next add is counted at 21 and refused before its file is looked at.
  auto next = run(demo.studio_media_add(std::string(kEmptyGallery), (files / "missing.png").string()));
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().message, "A project can have at most 20 images.");
}

TEST_F(DemoStudioMediaTest, RemovingTheCoverPassesItOn) {
  fill_gallery(kEmptyGallery, 3);
  ASSERT_TRUE(run(demo.studio_media_remove(std::string(kEmptyGallery), "img-0")));
  auto after = project(kEmptyGallery);
  EXPECT_EQ(gallery_ids(kEmptyGallery), (std::vector<std::string>{"img-1", "img-2"}));
  EXPECT_TRUE(after.media[0].featured);
  EXPECT_FALSE(after.media[1].featured);
  EXPECT_EQ(after.thumbnail_url, "art:1");

  // Removing an image that is not the cover leaves the cover alone.
  ASSERT_TRUE(run(demo.studio_media_remove(std::string(kEmptyGallery), "img-2")));
  EXPECT_EQ(project(kEmptyGallery).thumbnail_url, "art:1");

  ASSERT_TRUE(run(demo.studio_media_remove(std::string(kEmptyGallery), "img-1")));
  after = project(kEmptyGallery);
  EXPECT_TRUE(after.media.empty());
  EXPECT_EQ(after.thumbnail_url, std::nullopt);
}

TEST_F(DemoStudioMediaTest, ArrangingOrdersTheGalleryAndSetsOrClearsTheCover) {
  fill_gallery(kEmptyGallery, 3);
  auto arranged = run(demo.studio_media_arrange(std::string(kEmptyGallery), {"img-2", "img-0", "img-1"}, "img-1"));
  ASSERT_TRUE(arranged) << arranged.error().message;
  ASSERT_EQ(arranged->size(), 3u);
  EXPECT_EQ((*arranged)[0].id, "img-2");
  EXPECT_EQ((*arranged)[0].url, "art:2");
  EXPECT_EQ((*arranged)[1].id, "img-0");
  EXPECT_EQ((*arranged)[2].id, "img-1");
  EXPECT_EQ(std::vector<bool>({(*arranged)[0].featured, (*arranged)[1].featured, (*arranged)[2].featured}),
            std::vector<bool>({false, false, true}));
  EXPECT_EQ(gallery_ids(kEmptyGallery), (std::vector<std::string>{"img-2", "img-0", "img-1"}));
  EXPECT_EQ(project(kEmptyGallery).thumbnail_url, "art:1");

  auto uncovered = run(demo.studio_media_arrange(std::string(kEmptyGallery), {"img-0", "img-1", "img-2"}, std::nullopt));
  ASSERT_TRUE(uncovered) << uncovered.error().message;
  EXPECT_TRUE(std::ranges::none_of(*uncovered, [](const StudioMediaItem& item) { return item.featured; }));
  EXPECT_EQ(project(kEmptyGallery).thumbnail_url, std::nullopt);

  fill_gallery(kEmptyGallery, 0);
  auto empty = run(demo.studio_media_arrange(std::string(kEmptyGallery), {}, std::nullopt));
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_TRUE(empty->empty());
}

TEST_F(DemoStudioMediaTest, RefusalsChangeNothing) {
  const std::string not_creator_text = "Creator Studio is for creators. Become a creator first.";
  const std::string order_text = "The order must list every image of the project exactly once.";
  const std::string cover_text = "The cover must be one of the project's images.";
  const std::string project_id(kEmptyGallery);
  const std::string avif = file("photo.png", kAvif);
  const std::string folder = (files / "folder.png").string();
  std::filesystem::create_directories(folder);
  const std::string missing = (files / "gone.png").string();
  const std::string png = file("ok.png", std::string("\x89PNG\r\n\x1a\n", 8));

  struct Case {
    const char* what;
    std::function<void(DemoStudioMediaTest&)> prepare;
    std::function<std::optional<AppError>(DemoStudioMediaTest&)> call;
    ErrorCode code;
    std::string message;
  };
  auto add = [&](std::string id, std::string path) {
    return [id, path](DemoStudioMediaTest& t) -> std::optional<AppError> {
      auto answer = t.run(t.demo.studio_media_add(id, path));
      return answer ? std::nullopt : std::optional(answer.error());
    };
  };
  auto remove = [](std::string id, std::string media) {
    return [id, media](DemoStudioMediaTest& t) -> std::optional<AppError> {
      auto answer = t.run(t.demo.studio_media_remove(id, media));
      return answer ? std::nullopt : std::optional(answer.error());
    };
  };
  auto arrange = [](std::string id, std::vector<std::string> order, std::optional<std::string> featured) {
    return [id, order, featured](DemoStudioMediaTest& t) -> std::optional<AppError> {
      auto answer = t.run(t.demo.studio_media_arrange(id, order, featured));
      return answer ? std::nullopt : std::optional(answer.error());
    };
  };
  auto three = [](DemoStudioMediaTest& t) { t.fill_gallery(kEmptyGallery, 3); };
  auto none = [](DemoStudioMediaTest&) {};
  auto signed_out = [](DemoStudioMediaTest& t) { t.sign({backend::AuthSignedOut{}}); };
  auto offline = [](DemoStudioMediaTest& t) { t.go_offline(); };
  auto player = [](DemoStudioMediaTest& t) { t.sign({backend::AuthSignedIn{demo_auth_user(true)}}); };
  const std::vector<Case> cases{
      {"add signed out", signed_out, add(project_id, png), ErrorCode::NotSignedIn, "Sign in to Quorvel to do this."},
      {"add offline", offline, add(project_id, png), ErrorCode::Offline, "You're offline. This needs a connection to Quorvel."},
      {"add without the creator role", player, add(project_id, png), ErrorCode::PermissionDenied, not_creator_text},
      {"remove signed out", signed_out, remove(project_id, "img-0"), ErrorCode::NotSignedIn, "Sign in to Quorvel to do this."},
      {"arrange without the creator role", player, arrange(project_id, {}, std::nullopt), ErrorCode::PermissionDenied,
       not_creator_text},
      {"add to an unknown project", none, add("prj_nothing", png), ErrorCode::NotFound, "Project not found."},
      {"add with the id's case changed", none, add("PRJ_PHOTOMODE", png), ErrorCode::NotFound, "Project not found."},
      {"add a missing file", none, add(project_id, missing), ErrorCode::NotFound, "Image not found: " + missing},
      {"add a folder", none, add(project_id, folder), ErrorCode::Validation, "Pick an image file."},
      {"add an AVIF named .png", none, add(project_id, avif), ErrorCode::Validation, "Use a PNG, JPEG, GIF or WebP image."},
      {"remove from an unknown project", three, remove("prj_nothing", "img-0"), ErrorCode::NotFound, "Project not found."},
      {"remove an unknown image", three, remove(project_id, "img-9"), ErrorCode::NotFound, "Image not found."},
      {"arrange with an id missing", three, arrange(project_id, {"img-0", "img-1"}, std::nullopt), ErrorCode::Validation,
       order_text},
      {"arrange with an id repeated", three, arrange(project_id, {"img-0", "img-1", "img-1"}, std::nullopt),
       ErrorCode::Validation, order_text},
      {"arrange with a foreign id", three, arrange(project_id, {"img-0", "img-1", "img-2", "x"}, std::nullopt),
       ErrorCode::Validation, order_text},
      {"arrange with a cover not in the gallery", three, arrange(project_id, {"img-0", "img-1", "img-2"}, "img-7"),
       ErrorCode::Validation, cover_text},
      {"arrange an empty gallery with a cover", none, arrange(project_id, {}, "img-0"), ErrorCode::Validation, cover_text},
      {"arrange in an unknown project", none, arrange("prj_nothing", {}, std::nullopt), ErrorCode::NotFound,
       "Project not found."},
  };
  // A fresh demo for each case.
  struct Fresh : DemoStudioMediaTest {
    void TestBody() override {}
  };
  for (const auto& c : cases) {
    Fresh t;
    c.prepare(t);
    const auto before = testing::snapshot_demo_state(t.demo);
    const std::string studio_before = testing::studio_state_text(t.demo);
    auto refused = c.call(t);
    ASSERT_TRUE(refused) << c.what;
    EXPECT_EQ(refused->code, c.code) << c.what;
    EXPECT_EQ(refused->message, c.message) << c.what;
    EXPECT_EQ(refused->details, std::nullopt) << c.what;
    EXPECT_EQ(testing::studio_state_text(t.demo), studio_before) << c.what;
    EXPECT_TRUE(testing::snapshot_demo_state(t.demo) == before) << c.what;
  }
}

}  // namespace
}  // namespace qv::demo
