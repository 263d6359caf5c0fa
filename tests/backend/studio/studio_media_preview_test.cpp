#include "qv/backend/studio/studio_media_preview.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "studio_test_support.hpp"

namespace qv::backend {
namespace {

using testing::TempFolder;

const std::string kPng("\x89PNG\r\n\x1a\n", 8);

TEST(StudioMediaPreview, TypeComesFromTheBytes) {
  TempFolder dir;
  struct Case {
    std::string name;
    std::string bytes;
    std::string answer;  // a data URL prefix, or the error message
  };
  const std::vector<Case> cases{
      {"photo.jpg", kPng + "rest", "data:image/png;base64,"},
      {"photo.png", "\xFF\xD8\xFF", "data:image/jpeg;base64,/9j/"},
      {"anim.webp", "GIF89a", "data:image/gif;base64,"},
      {"pic.gif", "RIFF\x01\x02\x03\x04WEBPVP8 ", "data:image/webp;base64,"},
      {"pic.heic", std::string("\0\0\0\x1c" "ftypavif", 12), "data:image/avif;base64,AAAAHGZ0eXBhdmlm"},
      {"pic.avif", std::string("\0\0\0\x1c" "ftypavis" "mif1", 16), "data:image/avif;base64,"},
      {"other.avif", std::string("\0\0\0\x1c" "ftypmif1" "avif", 16), "Use a PNG, JPEG, GIF, WebP or AVIF image."},
      {"empty.png", "", "Use a PNG, JPEG, GIF, WebP or AVIF image."},
  };
  for (const auto& c : cases) {
    dir.write(c.name, c.bytes);
    auto answer = media_preview_step(dir / c.name);
    const std::string text = answer ? *answer : answer.error().message;
    EXPECT_TRUE(text.starts_with(c.answer)) << c.name << ": " << text;
    if (!answer) {
      EXPECT_EQ(answer.error().code, ErrorCode::Validation);
    }
  }
  EXPECT_EQ(*media_preview_step(dir / "photo.png"), "data:image/jpeg;base64,/9j/");
  EXPECT_EQ(*media_upload_read_step(dir / "photo.png"), (std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF}));
}

TEST(StudioMediaPreview, SizeLimitAndMissingFiles) {
  TempFolder dir;
  dir.write("max.png", kPng + std::string(kStudioImageMaxBytes - kPng.size(), 'x'));
  auto at_limit = media_preview_step(dir / "max.png");
  ASSERT_TRUE(at_limit) << at_limit.error().message;
  EXPECT_TRUE(at_limit->starts_with("data:image/png;base64,iVBORw0KGg"));
  EXPECT_EQ(at_limit->size(), std::string("data:image/png;base64,").size() + (kStudioImageMaxBytes + 2) / 3 * 4);

  // One byte over: refused from the size alone; the file is unreadable, so reading it would fail
  // differently.
  dir.write("over.png", kPng + std::string(kStudioImageMaxBytes + 1 - kPng.size(), 'x'));
  std::filesystem::permissions(dir / "over.png", std::filesystem::perms::none);
  for (const auto& refused : {media_preview_step(dir / "over.png").error(), media_upload_read_step(dir / "over.png").error()}) {
    EXPECT_EQ(refused.code, ErrorCode::Validation);
    EXPECT_EQ(refused.message, "Images can be at most 20 MB.");
  }

  for (const auto& missing : {media_preview_step(dir / "gone.png").error(), media_upload_read_step(dir / "gone.png").error()}) {
    EXPECT_EQ(missing.code, ErrorCode::NotFound);
    EXPECT_EQ(missing.message, "Image not found: " + (dir / "gone.png").string());
  }

  dir.mkdir("folder.png");
  EXPECT_EQ(media_preview_step(dir / "folder.png").error().message, "Pick an image file.");
  auto folder_read = media_upload_read_step(dir / "folder.png");
  ASSERT_FALSE(folder_read);
  EXPECT_EQ(folder_read.error().code, ErrorCode::Internal);
  EXPECT_EQ(folder_read.error().message, "Is a directory (os error 21)");
}

}  // namespace
}  // namespace qv::backend
