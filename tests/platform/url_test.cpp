#include "qv/platform/http/url.hpp"

#include <gtest/gtest.h>

namespace qv::platform {
namespace {

TEST(Url, ParsesAndSerialisesLikeTheStandard) {
  struct Case {
    std::string_view input, href;
  } cases[] = {
      // Scheme and host are lower-cased, the default port dropped, an empty path becomes "/".
      {"HTTPS://API.EXAMPLE.COM:443/v1/", "https://api.example.com/v1/"},
      {"http://Example.com", "http://example.com/"},
      {"http://example.com:80/", "http://example.com/"},
      {"http://example.com:8080", "http://example.com:8080/"},
      {"http://example.com:/x", "http://example.com/x"},
      {"  \t http://a.b/\n c \x01", "http://a.b/%20c"},
      {"http:///a", "http://a/"},
      // Special schemes: any mix of slashes, backslashes as separators, dot segments.
      {"http:example.com/a", "http://example.com/a"},
      {"https:\\\\h\\a\\b", "https://h/a/b"},
      {"http://h/a/./b/../c", "http://h/a/c"},
      {"http://h/a/%2e%2E/b/.", "http://h/b/"},
      {"http://h/..", "http://h/"},
      {"http://h/a b/{c}?q r'#f g`", "http://h/a%20b/%7Bc%7D?q%20r%27#f%20g%60"},
      {"http://u:p@h/", "http://u:p@h/"},
      {"http://u@s:p@h/", "http://u%40s:p@h/"},
      {"http://h/é", "http://h/%C3%A9"},
      {"http://%41.com/", "http://a.com/"},
      {"http://bücher.example/", "http://xn--bcher-kva.example/"},
      // IP addresses.
      {"http://127.0.0.1:8787/", "http://127.0.0.1:8787/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://2130706433/", "http://127.0.0.1/"},
      {"http://0177.0.0.1./", "http://127.0.0.1/"},
      {"http://[::1]:3000/", "http://[::1]:3000/"},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
      {"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
      {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
      // Non-special schemes: the host is kept as written, the path as given.
      {"QUORVEL://mod/ab/cd", "quorvel://mod/ab/cd"},
      {"quorvel://MOD/ab//cd/", "quorvel://MOD/ab//cd/"},
      {"quorvel://mod", "quorvel://mod"},
      {"quorvel://mod/a/../b", "quorvel://mod/b"},
      {"quorvel://mod:80/ab", "quorvel://mod:80/ab"},
      {"quorvel:///mod/a/b", "quorvel:///mod/a/b"},
      {"quorvel:mod/a/b", "quorvel:mod/a/b"},
      {"quorvel:/mod/a", "quorvel:/mod/a"},
      {"quorvel://auth/callback?code=a+b%20c&state=x#", "quorvel://auth/callback?code=a+b%20c&state=x#"},
      {"quorvel://h/a\\b", "quorvel://h/a\\b"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.input);
    ASSERT_TRUE(url) << c.input << ": " << describe_url_error(url.error());
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
}

TEST(Url, RefusesWhatTheStandardRefuses) {
  struct Case {
    std::string_view input;
    UrlError error;
  } cases[] = {
      {"", UrlError::relative_without_base},
      {"example.com/a", UrlError::relative_without_base},
      {"/a/b", UrlError::relative_without_base},
      {"1http://a/", UrlError::relative_without_base},
      {"file:///etc/passwd", UrlError::unsupported_scheme},
      {"http://", UrlError::empty_host},
      {"http://u@/", UrlError::empty_host},
      {"quorvel://:80/a", UrlError::empty_host},
      {"quorvel://u@/a", UrlError::empty_host},
      {"http://a b/", UrlError::invalid_domain_character},
      {"http://a%25b/", UrlError::invalid_domain_character},
      {"http://a<b/", UrlError::invalid_domain_character},
      {"quorvel://a<b/", UrlError::invalid_domain_character},
      {"http://h:x/", UrlError::invalid_port},
      {"http://h:65536/", UrlError::invalid_port},
      {"quorvel://h:-1/", UrlError::invalid_port},
      {"http://256.0.0.1/", UrlError::invalid_ipv4},
      {"http://1.2.3.4.5/", UrlError::invalid_ipv4},
      {"http://example.09/", UrlError::invalid_ipv4},
      {"http://[::1/", UrlError::invalid_ipv6},
      {"http://[1:2:3:4:5:6:7:8:9]/", UrlError::invalid_ipv6},
      {"http://[::1::]/", UrlError::invalid_ipv6},
      {"http://[g::1]/", UrlError::invalid_ipv6},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.input);
    ASSERT_FALSE(url) << c.input << " -> " << url->href();
    EXPECT_EQ(url.error(), c.error) << c.input << ": " << describe_url_error(url.error());
  }
}

TEST(Url, ExposesTheParts) {
  auto url = Url::parse("https://user:pw@API.example.com:8443/v1/a%2Fb?x=1&y#frag").value();
  EXPECT_EQ(url.scheme(), "https");
  EXPECT_TRUE(url.is_special());
  EXPECT_EQ(url.username(), "user");
  EXPECT_EQ(url.password(), "pw");
  EXPECT_EQ(url.host(), "api.example.com");
  EXPECT_EQ(url.port(), 8443);
  EXPECT_EQ(url.path(), "/v1/a%2Fb");
  EXPECT_EQ(url.path_segments(), (std::vector<std::string>{"v1", "a%2Fb"}));
  EXPECT_EQ(url.query(), "x=1&y");
  EXPECT_EQ(url.fragment(), "frag");
  EXPECT_EQ(url.origin(), "https://api.example.com:8443");

  auto link = Url::parse("quorvel://mod/ab/cd/").value();
  EXPECT_FALSE(link.is_special());
  EXPECT_EQ(link.host(), "mod");
  EXPECT_EQ(link.path_segments(), (std::vector<std::string>{"ab", "cd", ""}));
  EXPECT_FALSE(link.query());
  EXPECT_FALSE(link.fragment());
  EXPECT_FALSE(link.origin());

  EXPECT_FALSE(Url::parse("quorvel:mod/a").value().host());
  EXPECT_TRUE(Url::parse("quorvel:mod/a").value().has_opaque_path());
  EXPECT_EQ(Url::parse("quorvel:///mod").value().host(), "");
  EXPECT_EQ(Url::parse("quorvel://m?").value().query(), "");
}

TEST(Url, KnowsTheLoopbackHosts) {
  for (std::string_view yes : {"http://127.0.0.1:8787/", "http://localhost/", "http://LOCALHOST:1/", "http://[::1]/",
                               "https://127.1.2.3/", "http://0x7f.0.0.1/"}) {
    EXPECT_TRUE(Url::parse(yes).value().is_loopback()) << yes;
  }
  for (std::string_view no : {"http://128.0.0.1/", "http://localhost.example.com/", "http://127.0.0.1.example/",
                              "http://[::2]/", "quorvel://localhost/", "http://example.com/"}) {
    auto url = Url::parse(no);
    EXPECT_TRUE(!url || !url->is_loopback()) << no;
  }
}

TEST(Url, DecodesFormQueries) {
  auto pairs = parse_form_urlencoded("a=1&&b=x+y%20z&c&=v&d=%zz&e=%C3%A9&f=%FF&g=1=2");
  std::vector<std::pair<std::string, std::string>> expected{
      {"a", "1"}, {"b", "x y z"}, {"c", ""}, {"", "v"}, {"d", "%zz"}, {"e", "é"}, {"f", "\xEF\xBF\xBD"}, {"g", "1=2"}};
  EXPECT_EQ(pairs, expected);
  EXPECT_EQ(percent_decode("%41%4a%2"), "AJ%2");
}

}  // namespace
}  // namespace qv::platform
