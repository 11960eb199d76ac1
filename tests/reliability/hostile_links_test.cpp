// The platform links of the hostile content package (tests/browser/
// hostile-content.test.mjs): the page hands each to open_url unchanged, and
// the host's real rule must refuse every one of them, opening nothing.
#include <gtest/gtest.h>

#include "command_fixtures.h"
#include "commands/url_policy.h"
#include "expected_texts.h"

namespace lumid::test {
namespace {

TEST(HostileLinks, TheHostRefusesEveryLinkOfTheHostilePackage) {
    FakeApp app;
    for (const char* url : {
             "javascript:window.__pwned=100",
             "http://www.coursera.org/",
             "https://www.coursera.org/\"><img src=x onerror=window.__pwned=101>",
             "https://evil.example/",
             "data:text/html,<script>window.__pwned=102</script>",
         }) {
        EXPECT_FALSE(commands::is_allowed_url(url)) << url;
        const shell::CommandReply reply = app.call("open_url", {{"url", url}});
        EXPECT_FALSE(reply.ok) << url;
        EXPECT_EQ(reply.error, expected::kUrlRefused) << url;
    }
    EXPECT_TRUE(app.opener_.opened.empty());
}

}  // namespace
}  // namespace lumid::test
