#include "qv/net/client/reply_decoders.hpp"

#include <gtest/gtest.h>

#include "qv/net/client/field_readers.hpp"

namespace qv::net {
namespace {

platform::http::Response answer(int status, std::string body) {
  platform::http::Response r;
  r.status = status;
  r.body = std::move(body);
  r.url = "https://api.example.com/v1/x";
  return r;
}

TEST(ReplyDecoders, ValuesItemsAndTheirFailures) {
  EXPECT_EQ(*decode_json_body(answer(200, " [1] ")), json::JsonValue(json::array(1)));
  EXPECT_EQ(decode_json_body(answer(200, R"({} {})")).error().message(),
            "unexpected response from https://api.example.com/v1/x: trailing characters at line 1 column 4");
  // An empty answer (a 204, a 304) is no JSON value.
  EXPECT_TRUE(decode_json_body(answer(204, "")).error().is<net_error::UnexpectedResponse>());

  auto items = decode_items_body<FieldError>(answer(200, R"({"items":[{"path":"p","message":"m"}],"total":1})"));
  ASSERT_TRUE(items);
  EXPECT_EQ(items->size(), 1u);
  EXPECT_EQ(*decode_items_body<FieldError>(answer(200, R"([[]])")), std::vector<FieldError>{});
  EXPECT_EQ(decode_items_body<FieldError>(answer(200, R"({"total":1})")).error().message(),
            "unexpected response from https://api.example.com/v1/x: missing field `items` at line 1 column 11");
  EXPECT_EQ(decode_items_body<FieldError>(answer(200, R"({"items":[],"items":[]})")).error().message(),
            "unexpected response from https://api.example.com/v1/x: duplicate field `items` at line 1 column 19");
}

}  // namespace
}  // namespace qv::net
