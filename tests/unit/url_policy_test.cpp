// Which addresses may be handed to the default browser, and what open_url does
// with them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_fixtures.h"
#include "commands/url_policy.h"
#include "expected_texts.h"

namespace lumid::test {
namespace {

// The trace is cut to 80 bytes because some of the addresses are over 2,000 bytes long.
void expect_allowed(const std::vector<std::string>& urls, bool allowed) {
    for (const auto& url : urls) {
        EXPECT_EQ(commands::is_allowed_url(url), allowed) << "url: " << url.substr(0, 80);
    }
}

// 14 bytes long; the length tests fill up from here, so 2048 - 14 = 2,034 letters reach the limit
// exactly.
const std::string kPrefix = "https://wa.me/";

// The encoded line break %0A is accepted because escapes are judged as the plain characters they
// are written with; a raw line break is refused further down.
TEST(UrlPolicy, AllowsTheContactLinkAndEachPlatformHost) {
    expect_allowed(
        {"https://wa.me/201000000000",
         "https://wa.me/201000000000?text=%D9%85%D8%B1%D8%AD%D8%A8%D8%A7%0A",
         "https://edraak.org/", "https://www.edraak.org/", "https://rwaq.org/",
         "https://www.rwaq.org/", "https://khanacademy.org/", "https://www.khanacademy.org/",
         "https://coursera.org", "https://www.coursera.org/",
         // The host part ends at the first "/", "?" or "#".
         "https://www.coursera.org#top", "https://www.coursera.org?x=1",
         // Characters allowed after the host, including ":" and "@" there.
         "https://wa.me/x!#%*+,-./:=?@[]_{}~", "https://wa.me/\u00A0سلام",
         kPrefix + std::string(2048 - kPrefix.size(), 'a')},
        true);
}

TEST(UrlPolicy, CountsTheLengthLimitInBytesOfUtf8) {
    // 2,048 bytes ending in a two-, three- and four-byte character: far fewer
    // characters than bytes, allowed; one byte more is refused.
    for (const std::string last : {"\u0633", "\u20AC", "\U0001F600"}) {
        // With the two-byte letter this is 14 + 2,032 + 2 = 2,048 bytes. The wide character sits
        // at the very end, where a count in characters would still see room.
        const std::string at_limit = kPrefix + std::string(2048 - kPrefix.size() - last.size(), 'a') + last;
        // Checks the test's own arithmetic, since a text below the limit would make the refusal of
        // one more byte meaningless.
        ASSERT_EQ(at_limit.size(), 2048u);
        EXPECT_TRUE(commands::is_allowed_url(at_limit)) << last;
        EXPECT_FALSE(commands::is_allowed_url(at_limit + "a")) << last;
    }
    // Arabic letters: 1,017 of them after the prefix fill 2,048 bytes in 1,031
    // characters; 1,018 make 2,050 bytes in 1,032 characters.
    std::string arabic = kPrefix;
    for (int i = 0; i < 1017; ++i) arabic += "\u0633";
    EXPECT_TRUE(commands::is_allowed_url(arabic));
    EXPECT_FALSE(commands::is_allowed_url(arabic + "\u0633"));
}

// Hosts are compared exactly, byte for byte: capitals, a port (even the default 443 or an empty
// one), a user name, a trailing dot or an extra subdomain all refuse the address. "mywa.me" would
// pass a comparison of endings, "wa.me.evil.org" one of beginnings.
TEST(UrlPolicy, RefusesOtherSchemesHostsPortsAndUserNames) {
    expect_allowed(
        {"", kPrefix + std::string(2049 - kPrefix.size(), 'a'), "http://www.coursera.org/",
         "HTTPS://www.coursera.org/", "https://WWW.COURSERA.ORG/", "https://Wa.me/1",
         "https://www.coursera.org:443/", "https://wa.me:/1", "https://evil.www.coursera.org/",
         "https://coursera.org./", "https://wa.me.evil.org/", "https://mywa.me/",
         "https://user@wa.me/", "https://user:pw@wa.me/", "https:///wa.me", "https://",
         "https://?x", "https://#", "https:/wa.me/", "wa.me/1", "https://example.org/"},
        false);
}

// The NUL case needs its explicit length of 15, 14 for the prefix and one for the NUL; without it
// the string would end before the NUL. U+0085 and U+009F are control characters of two bytes each,
// while U+00A0, just past their range, is allowed above. The lone \xFF is not UTF-8 at all.
TEST(UrlPolicy, RefusesControlCharactersAndShellSensitiveCharactersAnywhere) {
    expect_allowed(
        {" https://wa.me/1", "https://wa.me/1?a=1&b=2", "https://wa.me/1?text=(hi)",
         "https://wa.me/1?text=hi)", "https://wa.me/1?text=it's", "https://wa.me/a b",
         "https://wa.me/\"", "https://wa.me/$", "https://wa.me/;", "https://wa.me/<",
         "https://wa.me/>", "https://wa.me/\\", "https://wa.me\\@evil.org/", "https://wa.me/^",
         "https://wa.me/`", "https://wa.me/|", "https://wa.me/\t", "https://wa.me/\n",
         std::string("https://wa.me/\0", 15), "https://wa.me/\x7F", "https://wa.me/\u0085",
         "https://wa.me/\u009F", "https://wa.me/\xFF"},
        false);
}

TEST(OpenUrl, HandsAnAllowedAddressToTheOpenerUnchanged) {
    FakeApp app;
    // The escape and the fragment would show any decoding or rebuilding of the address on its way
    // to the opener.
    const std::string url = "https://www.khanacademy.org/?a=%20#x";
    const auto reply = app.call("open_url", {{"url", url}});
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_TRUE(reply.value.is_null());
    EXPECT_EQ(app.opener_.opened, std::vector<std::string>{url});
}

TEST(OpenUrl, RefusesWithOneTextAndOpensNothing) {
    FakeApp app;
    // Empty, wrong scheme, unknown host and refused character all give the same text, so the reply
    // does not tell which rule failed.
    for (const char* url : {"", "http://wa.me/1", "https://evil.org/", "https://wa.me/1&x"}) {
        const auto reply = app.call("open_url", {{"url", url}});
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.error, expected::kUrlRefused) << url;
    }
    // One app serves the whole loop, so this covers all four addresses.
    EXPECT_TRUE(app.opener_.opened.empty());
}

TEST(OpenUrl, ReportsTheOpenersFailure) {
    FakeApp app;
    // The address itself is allowed, so the error can only come from the opener; its text follows
    // the command's own prefix.
    app.opener_.failure = "No application is registered as handling this file";
    const auto reply = app.call("open_url", {{"url", "https://wa.me/201000000000"}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error,
              expected::kUrlOpen + "No application is registered as handling this file");
}

}  // namespace
}  // namespace lumid::test
