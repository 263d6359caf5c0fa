#include <gtest/gtest.h>

#include <map>

#include "qv/core/session/session_store.hpp"
#include "qv/platform/log.hpp"
#include "../../support/log_line.hpp"

namespace qv::core {
namespace {

const std::string kToken = "rt_0123456789abcdef0123456789abcdef";

// A credential store in memory that can be told to fail.
class MapSecretStore final : public SecretStore {
 public:
  CoreResult<std::optional<SecretText>> get(std::string_view key) override {
    if (fail) return std::unexpected(CoreError::internal("the credential store is locked"));
    auto it = entries.find(std::string(key));
    if (it == entries.end()) return std::optional<SecretText>{};
    return std::optional<SecretText>(SecretText(it->second));
  }
  CoreResult<void> set(std::string_view key, const SecretText& value) override {
    if (fail) return std::unexpected(CoreError::internal("the credential store is locked"));
    entries[std::string(key)] = value.expose();
    return {};
  }
  CoreResult<void> remove(std::string_view key) override {
    if (fail) return std::unexpected(CoreError::internal("the credential store is locked"));
    entries.erase(std::string(key));
    return {};
  }

  std::map<std::string, std::string> entries;
  bool fail = false;
};

StoredSession session() {
  StoredSession s;
  s.user = AuthUser{"u-1", "ada@example.com", "ada", std::nullopt, std::nullopt, {UserRole::Creator}};
  s.refresh_token = SecretText(kToken);
  s.signed_in_at = *platform::parse_rfc3339("2024-05-01T16:00:00Z");
  s.last_refresh_ok_at = *platform::parse_rfc3339("2024-05-02T16:00:00.25Z");
  s.last_active_at = *platform::parse_rfc3339("2024-05-03T16:00:00Z");
  return s;
}

TEST(SessionStore, SavesUnderItsEntryAndLoadsBack) {
  MapSecretStore store;
  auto none = load_stored_session(store);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  ASSERT_TRUE(save_stored_session(store, session()));
  ASSERT_EQ(store.entries.count("quorvel.session"), 1u);
  EXPECT_EQ(store.entries["quorvel.session"], write_stored_session(session()));
  auto loaded = load_stored_session(store);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ(**loaded, session());
}

TEST(SessionStore, UnreadableTextCountsAsSignedOutAndLogsNoToken) {
  MapSecretStore store;
  const std::string texts[] = {
      "not json",
      R"({"user":{"id":"u","email":"e"},"refreshToken":")" + kToken + R"(","signedInAt":")" + kToken + "\"}",
      R"({"user":")" + kToken + R"(","refreshToken":")" + kToken + "\"}",
  };
  for (const auto& text : texts) {
    store.entries["quorvel.session"] = text;
    platform::LogCapture capture;
    auto loaded = load_stored_session(store);
    ASSERT_TRUE(loaded) << text;
    EXPECT_FALSE(*loaded) << text;
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u) << text;
    EXPECT_EQ(records[0].level, platform::LogLevel::warn);
    EXPECT_EQ(records[0].target, "qv_core::app::auth");
    EXPECT_EQ(records[0].message, "the stored session can't be read; treating it as signed out");
    ASSERT_NE(records[0].field("error"), nullptr);
    EXPECT_FALSE(records[0].field("error")->empty());
    EXPECT_FALSE(capture.contains(kToken)) << ::qv::testing::log_line(records[0]);
  }
}

TEST(SessionStore, FailuresOfTheStoreArePassedUp) {
  MapSecretStore store;
  store.fail = true;
  auto loaded = load_stored_session(store);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), CoreError::internal("the credential store is locked"));
  auto saved = save_stored_session(store, session());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), CoreError::internal("the credential store is locked"));
}

}  // namespace
}  // namespace qv::core
