#include <gtest/gtest.h>

#include "qv/net/client/net_error.hpp"

namespace qv::net {
namespace {

using core_types::CoreError;

TEST(NetError, TextsAndConversionIntoTheCoresError) {
  struct Case {
    NetError error;
    std::string text;
    CoreError core;
  };
  ProblemDetails problem{"", "Conflict", 400, std::nullopt, std::nullopt, "dup", std::nullopt, std::nullopt};
  ProblemDetails empty_detail{"", "Bad", 400, "", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  const std::vector<Case> cases{
      {net_error::Unreachable{"connection refused"}, "network unreachable: connection refused",
       CoreError::offline("network unreachable: connection refused")},
      {net_error::Api{"", std::nullopt, 500}, "HTTP 500", CoreError::platform(500, "HTTP 500")},
      {net_error::Api{"<html>", std::nullopt, 503}, "HTTP 503: <html>", CoreError::platform(503, "HTTP 503: <html>")},
      {net_error::Api{"", problem, 409}, "Conflict (409)", CoreError::platform(409, "Conflict (409)", "dup")},
      {net_error::Api{"", empty_detail, 400}, "Bad (400): ", CoreError::platform(400, "Bad (400): ")},
      {net_error::Api{"", problem, 401}, "Conflict (401)", CoreError::not_signed_in()},
      {net_error::SignIn{"invalid_grant", std::nullopt}, "sign-in failed: invalid_grant", CoreError::not_signed_in()},
      {net_error::SignIn{"invalid_client", "x"}, "sign-in failed: invalid_client (x)", CoreError::not_signed_in()},
      {net_error::SignIn{"access_denied", std::nullopt}, "sign-in failed: access_denied",
       CoreError::permission_denied("sign-in was denied")},
      {net_error::SignIn{"access_denied", "nope"}, "sign-in failed: access_denied (nope)",
       CoreError::permission_denied("nope")},
      {net_error::SignIn{"Invalid_Grant", "why"}, "sign-in failed: Invalid_Grant (why)",
       CoreError::platform(400, "sign-in failed: Invalid_Grant (why)")},
      {NetError::not_signed_in(), "not signed in", CoreError::not_signed_in()},
      {NetError::unexpected_response("https://api/v1/me", "missing field `user` at line 1 column 2"),
       "unexpected response from https://api/v1/me: missing field `user` at line 1 column 2",
       CoreError::platform(502, "unexpected response from https://api/v1/me: missing field `user` at line 1 column 2",
                           "bad_response")},
      {net_error::Io{"/no/such", std::make_error_code(std::errc::no_such_file_or_directory)},
       "I/O error at /no/such: No such file or directory", CoreError::not_found("file", "/no/such")},
      {net_error::Corrupted{"package", "aa", "bb"}, "package is corrupted: expected aa, got bb",
       CoreError::hash_mismatch("package", "aa", "bb")},
      {net_error::CredentialStore{"locked"}, "credential store: locked", CoreError::internal("credential store: locked")},
      {net_error::Cancelled{}, "cancelled", CoreError::cancelled()},
      {NetError::invalid("bad API path x: y"), "bad API path x: y", CoreError::validation("bad API path x: y")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.text);
    EXPECT_EQ(core_error_from_net(c.error), c.core) << c.text;
  }
  EXPECT_EQ(core_error_from_credential_store("no keyring"), CoreError::internal("credential store: no keyring"));
}

TEST(NetError, RefusedAnswersKeepAtMost500CharactersOfABodyThatIsNoProblem) {
  platform::http::Response res;
  res.status = 409;
  res.body = R"({"type":"t","title":"Taken","status":400,"detail":"again"})";
  EXPECT_EQ(api_error_from_response(res).message(), "Taken (409): again");
  for (const std::string body : {R"({"status":400})", R"({"title":null,"status":400})",
                                 R"({"title":"a","status":400,"detail":"x","detail":"y"})", R"({"title":"a","status":1}x)"}) {
    res.body = body;
    EXPECT_EQ(api_error_from_response(res).message(), "HTTP 409: " + body);
  }
  // Characters, not bytes: 600 two-byte characters keep 500 of them.
  std::string wide;
  for (int i = 0; i < 600; ++i) wide += "\xc3\xa9";
  res.body = wide;
  res.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  EXPECT_EQ(api_error_from_response(res).get_if<net_error::Api>()->message, wide.substr(0, 1000));
}

TEST(NetError, ProblemDetailsReadingRules) {
  // Bodies that are problem details, and what they read as.
  {
    auto read = read_problem_details(" {\"title\":\"Bad\",\"status\":422,\"errors\":null,\"extra\":{\"a\":[1]}}\n\t");
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(read->type, "");
    EXPECT_EQ(read->title, "Bad");
    EXPECT_EQ(read->status, 422);
    EXPECT_FALSE(read->errors);
    EXPECT_FALSE(read->detail);
  }
  {
    auto read = read_problem_details(
        R"({"title":"T","status":65535,"code":"c","requestId":"r","errors":[{"path":"a","message":"m","x":1}]})");
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(read->status, 65535);
    EXPECT_EQ(read->code, "c");
    EXPECT_EQ(read->request_id, "r");
    ASSERT_TRUE(read->errors);
    EXPECT_EQ(*read->errors, (std::vector<FieldError>{{"a", "m"}}));
  }
  {
    // The array form: at least type, title and status; the rest absent.
    auto read = read_problem_details(R"(["t","T",400])");
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(read->type, "t");
    EXPECT_EQ(read->status, 400);
  }
  // Bodies that are not.
  for (const std::string body : {
           R"({"type":null,"title":"T","status":400})",
           R"({"title":"T","status":null})",
           R"({"title":"T","status":-1})",
           R"({"title":"T","status":1.5})",
           R"({"title":"T","status":65536})",
           R"({"Title":"T","status":400})",
           R"({"title":"T","status":400,"errors":[{"path":"a"}]})",
           R"(["t","T"])",
           "",
           "  \n",
       }) {
    EXPECT_FALSE(read_problem_details(body)) << body;
  }
}

TEST(NetError, TransportFailures) {
  using platform::http::Error;
  using platform::http::ErrorKind;
  // The client's one-line description by kind, the address after it; libcurl's detail stays out.
  struct Case {
    ErrorKind kind;
    std::string text;
  };
  const std::vector<Case> unreachable = {
      {ErrorKind::Connect, "network unreachable: error sending request for url (https://a/v1/x)"},
      {ErrorKind::Timeout, "network unreachable: error sending request for url (https://a/v1/x)"},
      {ErrorKind::Tls, "network unreachable: error sending request for url (https://a/v1/x)"},
      {ErrorKind::Transport, "network unreachable: error sending request for url (https://a/v1/x)"},
      {ErrorKind::InvalidRequest, "network unreachable: builder error for url (https://a/v1/x)"},
      {ErrorKind::TooLarge, "network unreachable: request or response body error for url (https://a/v1/x)"},
      {ErrorKind::Redirect, "network unreachable: error following redirect for url (https://a/v1/x)"},
  };
  for (const auto& c : unreachable) {
    const NetError e = map_transport_error(Error{c.kind, "Couldn't connect to server"}, "https://a/v1/x");
    EXPECT_TRUE(e.is<net_error::Unreachable>()) << c.text;
    EXPECT_EQ(e.message(), c.text);
  }
  EXPECT_EQ(map_transport_error(Error{ErrorKind::Connect, "refused"}, "").message(),
            "network unreachable: error sending request");
  EXPECT_EQ(map_transport_error(Error{ErrorKind::Decode, "bad gzip"}, "https://a/v1/x"),
            NetError::unexpected_response("https://a/v1/x", "error decoding response body for url (https://a/v1/x)"));
  EXPECT_EQ(map_transport_error(Error{ErrorKind::Decode, "bad gzip"}, ""),
            NetError::unexpected_response("", "error decoding response body"));
  EXPECT_TRUE(map_transport_error(Error{ErrorKind::Aborted, "stopped"}, "").is<net_error::Cancelled>());
}

}  // namespace
}  // namespace qv::net
