// The installation id in its file and in the library setting, over a real library.
#include "../../store/temp_dir.hpp"

#include <gtest/gtest.h>

#include "qv/backend/real_backend/install_id.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/store/library_db.hpp"
#include "qv/store/schema.hpp"
#include "qv/store/store_repo.hpp"

namespace qv::backend {
namespace {
using store::test::read_file;
using store::test::write_file;

constexpr const char* kFileId = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kOtherId = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

class InstallId : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = store::open_library_db(dir / "library.db", store::MIGRATIONS);
    ASSERT_TRUE(db) << db.error().message();
    repo = std::make_unique<store::StoreRepo>(*db);
  }
  std::string setting() {
    auto v = repo->get_setting(kInstallIdSetting).value();
    return v && v->as_string() ? *v->as_string() : "<none>";
  }
  store::test::TempDir dir;
  std::unique_ptr<store::StoreRepo> repo;
};

TEST_F(InstallId, UuidForms) {
  for (const char* ok : {"0f8fad5b-d9cb-469f-a165-70867728950e", "0F8FAD5BD9CB469FA16570867728950E",
                         "{0f8fad5b-d9cb-469f-a165-70867728950e}", "urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e"}) {
    EXPECT_TRUE(is_uuid_text(ok)) << ok;
  }
  for (const char* bad : {"", "abc", "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5b_d9cb_469f_a165_70867728950e",
                          "{0f8fad5b-d9cb-469f-a165-70867728950e", "0g8fad5bd9cb469fa16570867728950e"}) {
    EXPECT_FALSE(is_uuid_text(bad)) << bad;
  }
}

TEST_F(InstallId, TheFileKeepsItsIdOrGetsANewOne) {
  write_file(dir / "install-id", std::string("  ") + kFileId + "\n");
  EXPECT_EQ(load_install_id(dir.path()), kFileId);
  write_file(dir / "install-id", "not an id");
  const std::string made = load_install_id(dir.path());
  EXPECT_TRUE(is_uuid_text(made));
  EXPECT_EQ(read_file(dir / "install-id"), made);
  EXPECT_EQ(load_install_id(dir.path()), made);
}

TEST_F(InstallId, AShortSettingIsReplacedByTheFilesId) {
  write_file(dir / "install-id", kFileId);
  ASSERT_TRUE(repo->put_setting(kInstallIdSetting, json::JsonValue("abc")));
  EXPECT_EQ(resolve_install_id(*repo, dir.path()).value(), kFileId);
  EXPECT_EQ(setting(), kFileId);
}

TEST_F(InstallId, AValidSettingRewritesADifferingFile) {
  write_file(dir / "install-id", kFileId);
  ASSERT_TRUE(repo->put_setting(kInstallIdSetting, json::JsonValue(kOtherId)));
  EXPECT_EQ(resolve_install_id(*repo, dir.path()).value(), kOtherId);
  EXPECT_EQ(read_file(dir / "install-id"), kOtherId);
  EXPECT_EQ(setting(), kOtherId);
}

TEST_F(InstallId, NoSettingAndNoFileMakeOneIdForBoth) {
  const std::string id = resolve_install_id(*repo, dir.path()).value();
  EXPECT_TRUE(is_uuid_text(id));
  EXPECT_EQ(setting(), id);
  EXPECT_EQ(read_file(dir / "install-id"), id);
}

}  // namespace
}  // namespace qv::backend
