/*
 * Checks which addresses the feed code accepts, at three levels: isTrustedUrl gives the verdict,
 * extractUrlHost cuts out the authority, and readFeedUrl turns a refused address into an empty
 * string and a warning. The developer host comes from an environment variable that is set while
 * the program's statics are initialised.
 */
#include <gtest/gtest.h>

#include "feed/url_trust.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Read once per process by the first trust test; the peers' tests set their own host before it.
const bool DevHostSet = ::setenv("VNH_LAUNCHER_ALLOW_HOST", "Dev.Local:8080", 1) == 0;

TEST(IsTrustedUrl, siteHttpsAndTheDeveloperHostOnly)
{
   // The variable is set before any test body runs, so a failure here means the developer host
   // cases below could not hold.
   ASSERT_TRUE(DevHostSet);
   // The scheme has to be in lower case, while the host is compared without regard to case. A
   // subdomain must be joined by a dot, so "evilvarnhollow.com" fails, and an empty port, a
   // six-digit one or one with a letter is refused. The developer host may use http or https but
   // has to match with its port: "dev.local:8080" passes, "dev.local" and "dev.local:8081" do not.
   const std::vector<std::pair<std::string, bool>> cases = {
      {"https://varnhollow.com/news", true},
      {"https://www.varnhollow.com/news?id=3#top", true},
      {"https://cdn.eu.varnhollow.com", true},
      {"https://www.varnhollow.com:8443/x", true},
      {"https://WWW.VarnHollow.COM/x", true},
      {"HTTPS://www.varnhollow.com/x", false},
      {"http://www.varnhollow.com/x", false},
      {"https://evilvarnhollow.com/x", false},
      {"https://varnhollow.com.evil.net/x", false},
      {"https://user@www.varnhollow.com/x", false},
      {"https://www.varnhollow.com:/x", false},
      {"https://www.varnhollow.com:123456/x", false},
      {"https://www.varnhollow.com:8a/x", false},
      {"https://www..varnhollow.com/x", false},
      {"https://.varnhollow.com/x", false},
      {"https://varnhollow.com./x", false},
      {"https://www.varnhollow.com/a b", false},
      {"https://www.varnhollow.com/a\tb", false},
      {"https://www.varnhollow.com/caf\xC3\xA9", false},
      {"https://www_x.varnhollow.com/", false},
      {"https:///x", false},
      {"https://", false},
      {"", false},
      {"javascript:alert(1)", false},
      {"http://dev.local:8080/news", true},
      {"https://dev.local:8080/news", true},
      {"http://DEV.local:8080", true},
      {"http://dev.local/news", false},
      {"http://dev.local:8081/news", false},
      {"https://dev.local/news", false},
   };
   for(const auto &[url, trusted] : cases) EXPECT_EQ(isTrustedUrl(url), trusted) << url;
}

TEST(ExtractUrlHost, givesTheLowerCasedAuthority)
{
   std::string authority;
   // The number is the offset just past "://", 8 for https and 7 for http. The port stays in the
   // result, and a slash or a question mark ends it.
   EXPECT_TRUE(extractUrlHost("https://A.B:12/x", 8, authority));
   EXPECT_EQ(authority, "a.b:12");
   EXPECT_TRUE(extractUrlHost("http://h?q", 7, authority));
   EXPECT_EQ(authority, "h");
   EXPECT_FALSE(extractUrlHost("https://", 8, authority));
   // A port alone is not enough; the host before it must not be empty.
   EXPECT_FALSE(extractUrlHost("https://:80/", 8, authority));
}

TEST(ReadFeedUrl, dropsLongAndRefusedAddressesWithTheirWarnings)
{
   const std::string base = "https://www.varnhollow.com/";
   // The base is 27 bytes, so 997 letters bring the address to exactly 1024, the longest one
   // accepted.
   const std::string at1024 = base + std::string(1024 - base.size(), 'a');
   JsonValue value;
   value.type = JsonType::String;
   std::vector<std::string> warnings;

   value.text = at1024;
   EXPECT_EQ(readFeedUrl(value, "banner.link", warnings), at1024);
   value.text = at1024 + "a";
   EXPECT_EQ(readFeedUrl(value, "banner.link", warnings), "");
   value.text = "https://www.varnhollow.com/a\tb";
   EXPECT_EQ(readFeedUrl(value, "posts[3].link", warnings), "");
   value.text = std::string(1, '\x01');
   EXPECT_EQ(readFeedUrl(value, "x", warnings), "");
   value.text = std::string(130, 'z');
   EXPECT_EQ(readFeedUrl(value, "links.forum", warnings), "");
   // A value that is not a string gives an empty address without a warning, so the list below has
   // four entries for six calls. It also shows control characters printed as spaces and the
   // 130-byte address cut to 120.
   EXPECT_EQ(readFeedUrl(JsonValue(), "links.news", warnings), "");
   EXPECT_EQ(warnings, (std::vector<std::string>{
      "banner.link: URL over 1024 bytes - dropped",
      "posts[3].link: refused URL (scheme/host not allowed): https://www.varnhollow.com/a b",
      "x: refused URL (scheme/host not allowed):  ",
      "links.forum: refused URL (scheme/host not allowed): " + std::string(120, 'z')}));
}

} // namespace
