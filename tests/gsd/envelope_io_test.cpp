#include "qv/gsd/envelope_io.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "qv/platform/crypto/base64.hpp"

namespace {

using namespace qv::gsd;

const char* kEnvelope = R"({"game":"gta6","channel":"internal","revision":18446744073709551615,"body":"{\"game\":\"gta6\"}",
  "signature":"sig","keyId":"k","unknown":{"deep":[1,{"x":null}]}})";

std::string envelope_with(std::string_view replace_from, std::string_view replace_to) {
  std::string s = kEnvelope;
  s.replace(s.find(replace_from), replace_from.size(), replace_to);
  return s;
}

TEST(EnvelopeReader, ReadsTheEnvelopeAndSkipsUnknownKeys) {
  auto e = read_gsd_envelope(kEnvelope);
  ASSERT_TRUE(e) << e.error().to_string();
  EXPECT_EQ(e->channel, GsdChannel::Internal);
  EXPECT_EQ(e->revision, 18446744073709551615u);
  EXPECT_EQ(e->body, "{\"game\":\"gta6\"}");
  EXPECT_FALSE(e->key_list);
  EXPECT_FALSE(e->key_list_signature);
  auto nulls = read_gsd_envelope(envelope_with("\"keyId\":\"k\"", "\"keyId\":\"k\",\"keyList\":null,\"keyListSignature\":null"));
  ASSERT_TRUE(nulls);
  EXPECT_FALSE(nulls->key_list);
  auto half = read_gsd_envelope(
      envelope_with("\"keyId\":\"k\"", R"("keyId":"k","keyList":{"keys":[],"issuedAt":"2026-01-01T00:00:00Z"})"));
  ASSERT_TRUE(half);
  EXPECT_TRUE(half->key_list && half->key_list->keys.empty());
  EXPECT_FALSE(half->key_list_signature);
  EXPECT_EQ(read_gsd_envelope(envelope_with("18446744073709551615", "0"))->revision, 0u);
}

TEST(EnvelopeReader, Refusals) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {envelope_with("\"internal\"", "\"Internal\""), "unknown variant `Internal`, expected one of `stable`, `beta`, `internal`"},
      {envelope_with("18446744073709551615", "-1"), "invalid value"},
      {envelope_with("18446744073709551615", "3.0"), "invalid type"},
      {envelope_with("18446744073709551615", "18446744073709551616"), "invalid type"},
      {envelope_with(R"("{\"game\":\"gta6\"}")", R"({"game":"gta6"})"), "invalid type"},
      {envelope_with("\"game\":\"gta6\"", "\"game\":\"gta6\",\"game\":\"gta6\""), "duplicate field `game`"},
      {envelope_with("\"signature\":\"sig\",", ""), "missing field `signature`"},
      {envelope_with("\"keyId\":\"k\"", "\"keyId\":null"), "invalid type"},
      {std::string(kEnvelope) + " x", "trailing characters"},
      {"  ", "EOF while parsing a value"},
      // Every record is an object: an array of its fields in order is a value of the wrong type.
      {R"(["gta6","internal",1,"{}","sig","k"])", "invalid type: sequence, expected struct GsdEnvelope"},
      {envelope_with("\"keyId\":\"k\"", R"("keyId":"k","keyList":[[],"t"])"), "invalid type: sequence, expected struct KeyList"},
      {envelope_with("\"keyId\":\"k\"", R"("keyId":"k","keyList":{"keys":[["k","p","a","b"]],"issuedAt":"t"})"),
       "invalid type: sequence, expected struct KeyListEntry"},
  };
  for (const auto& c : cases) {
    auto r = read_gsd_envelope(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(r.error().message.find(c.error), std::string::npos) << c.text << "\n  gave: " << r.error().message;
    EXPECT_TRUE(r.error().has_position());
  }
}

TEST(KeyListHeader, DecodesStrictBase64AndAWholeKeyList) {
  const std::string list = R"({"keys":[{"keyId":"k","publicKey":"p","notBefore":"a","notAfter":"b","x":1}],"issuedAt":"t"})";
  const std::string b64 = qv::platform::base64_encode(list);
  auto ok = decode_key_list_header(" " + b64 + " ");
  ASSERT_TRUE(ok);
  ASSERT_TRUE(*ok);
  EXPECT_EQ((*ok)->keys.at(0).not_after, "b");
  EXPECT_EQ((*ok)->issued_at, "t");
  EXPECT_FALSE(*decode_key_list_header(std::nullopt));
  EXPECT_TRUE(*decode_key_list_header(qv::platform::base64_encode(list + "\n")));

  std::string unpadded = b64;
  while (unpadded.back() == '=') unpadded.pop_back();
  std::string broken = b64;
  broken.insert(8, "\n");
  std::string url_safe = b64;
  url_safe[3] = '-';
  std::string missing = R"({"keys":[{"keyId":"k","publicKey":"p","notBefore":"a"}],"issuedAt":"t"})";
  for (const auto& bad : {unpadded, broken, url_safe, qv::platform::base64_encode(list + "x"),
                          qv::platform::base64_encode(missing)}) {
    auto r = decode_key_list_header(bad);
    ASSERT_FALSE(r) << bad;
    ASSERT_TRUE(r.error().is<gsd_error::BadKeyList>());
    EXPECT_TRUE(r.error().message().starts_with("invalid signing key list: X-Key-List: ")) << r.error().message();
  }
  EXPECT_NE(decode_key_list_header(qv::platform::base64_encode(missing)).error().message().find("missing field `notAfter`"),
            std::string::npos);
  EXPECT_NE(decode_key_list_header(qv::platform::base64_encode(list + "x")).error().message().find("trailing characters"),
            std::string::npos);
}

TEST(Head, KeepsGameAndRevisionOnly) {
  auto h = Head::deserialize(R"({"schemaVersion":1,"stores":{"steam":{"x":[1,2,{}]}},"game":"gta6","revision":7,"builds":[]})");
  ASSERT_TRUE(h);
  EXPECT_EQ(*h, (Head{"gta6", 7}));
  EXPECT_NE(Head::deserialize(R"(["gta6", 7])").error().message.find("invalid type: sequence, expected struct Head"),
            std::string::npos);
  EXPECT_NE(Head::deserialize(R"({"game":"gta6"})").error().message.find("missing field `revision`"), std::string::npos);
  EXPECT_NE(Head::deserialize(R"({"game":"gta6","revision":1,"game":"x"})").error().message.find("duplicate field `game`"),
            std::string::npos);
}

TEST(CacheRecordIo, WrittenFormRoundTrips) {
  CacheRecord r;
  r.envelope.game = "gta6";
  r.envelope.channel = GsdChannel::Beta;
  r.envelope.revision = 4;
  r.envelope.body = "{\n  \"game\": \"gta6\"\n}";
  r.envelope.signature = "sig";
  r.envelope.key_id = "k";
  r.fetched_at = "2026-12-15T19:02:32.123456700+00:00";
  const std::string written = write_cache_record(r);
  EXPECT_EQ(written, R"({
  "envelope": {
    "game": "gta6",
    "channel": "beta",
    "revision": 4,
    "body": "{\n  \"game\": \"gta6\"\n}",
    "signature": "sig",
    "keyId": "k"
  },
  "etag": null,
  "fetchedAt": "2026-12-15T19:02:32.123456700+00:00"
})");
  EXPECT_EQ(*read_gsd_cache_record(written), r);

  r.etag = "W/\"7\"";
  r.envelope.key_list = KeyList{{KeyListEntry{"k", "p", "a", "b"}}, "t"};
  r.envelope.key_list_signature = "ls";
  const std::string full = write_cache_record(r);
  EXPECT_NE(full.find("\"keys\": [\n        {\n          \"keyId\": \"k\""), std::string::npos);
  EXPECT_EQ(*read_gsd_cache_record(full), r);
  r.envelope.key_list->keys.clear();
  EXPECT_NE(write_cache_record(r).find("\"keys\": []"), std::string::npos);
  EXPECT_EQ(*read_gsd_cache_record(write_cache_record(r)), r);

  EXPECT_FALSE(read_gsd_cache_record(R"({"envelope":{"game":"g","channel":"stable","revision":1,"body":"","signature":"","keyId":""}})"));
  auto no_etag = read_gsd_cache_record(
      R"({"envelope":{"game":"g","channel":"stable","revision":1,"body":"","signature":"","keyId":""},"fetchedAt":"x"})");
  ASSERT_TRUE(no_etag);
  EXPECT_FALSE(no_etag->etag);

  // A cache file is an object holding an object: the array forms of either are refused.
  for (const auto& [text, error] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {R"([{"game":"g","channel":"stable","revision":1,"body":"","signature":"","keyId":""},null,"x"])",
            "expected struct CacheRecord"},
           {R"({"envelope":["g","stable",1,"","",""],"fetchedAt":"x"})", "expected struct GsdEnvelope"},
       }) {
    auto r = read_gsd_cache_record(text);
    ASSERT_FALSE(r) << text;
    EXPECT_NE(r.error().message.find(error), std::string::npos) << r.error().message;
  }
}

}  // namespace
