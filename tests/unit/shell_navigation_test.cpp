// The navigation rule of lumid-navigation-guard, on URLs as the webview reports them.
#include <gtest/gtest.h>

#include "app/navigation_guard.h"
#include "shell/url.h"

namespace {

struct NavigationCase {
    const char* url;
    bool allowed;
};

class NavigationRule : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(NavigationRule, AllowsOnlyOwnOriginAndLocalhost) {
    const auto& [text, allowed] = GetParam();
    const auto url = lumid::shell::parse_url(text);
    ASSERT_TRUE(url) << text;
    EXPECT_EQ(lumid::app::navigation_allowed(*url), allowed) << text;
    EXPECT_EQ(lumid::app::navigation_guard_plugin().on_navigation({"main"}, *url), allowed) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NavigationRule,
    ::testing::Values(
        // The page's own origin.
        NavigationCase{"lumid://localhost/index.html", true},
        NavigationCase{"lumid://localhost/content/sections.json?x=1#top", true},
        NavigationCase{"LUMID://localhost/index.html", true},
        // The development server on localhost: any port, path or query.
        NavigationCase{"http://localhost:1420/", true},
        NavigationCase{"http://localhost/", true},
        NavigationCase{"https://localhost/any/path?q=1#f", true},
        NavigationCase{"https://localhost:8443", true},
        NavigationCase{"HTTP://LOCALHOST:1420/", true},
        NavigationCase{"http://user:pw@localhost:1420/", true},
        // Hosts that only look like localhost.
        NavigationCase{"http://127.0.0.1:1420/", false},
        NavigationCase{"http://[::1]:1420/", false},
        NavigationCase{"http://localhost.example.com/", false},
        NavigationCase{"http://localhostx/", false},
        NavigationCase{"http://localhost./", false},
        NavigationCase{"http://sub.localhost/", false},
        NavigationCase{"http://localhost@example.com/", false},
        // Outside addresses and other schemes.
        NavigationCase{"https://example.com/", false},
        NavigationCase{"https://wa.me/201000000000", false},
        NavigationCase{"http:///nohost", false},
        NavigationCase{"file:///etc/passwd", false},
        NavigationCase{"data:text/html,<p>x</p>", false},
        NavigationCase{"about:blank", false},
        NavigationCase{"javascript:alert(1)", false},
        NavigationCase{"blob:lumid://localhost/1234", false},
        NavigationCase{"ftp://localhost/", false},
        NavigationCase{"ws://localhost/", false}));

TEST(NavigationGuard, IsRegisteredUnderItsName) {
    EXPECT_EQ(lumid::app::navigation_guard_plugin().name, "lumid-navigation-guard");
}

TEST(ParseUrl, SplitsSchemeHostPortAndPath) {
    const auto url = lumid::shell::parse_url("HTTPS://User@Example.COM:8080/a/b?q#f");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->host, "example.com");
    EXPECT_EQ(url->port, "8080");
    EXPECT_EQ(url->path, "/a/b");

    const auto ipv6 = lumid::shell::parse_url("http://[::1]:99/");
    ASSERT_TRUE(ipv6);
    EXPECT_EQ(ipv6->host, "[::1]");
    EXPECT_EQ(ipv6->port, "99");

    const auto opaque = lumid::shell::parse_url("data:text/plain,x");
    ASSERT_TRUE(opaque);
    EXPECT_FALSE(opaque->has_host());

    for (const char* bad : {"", "no scheme", "://x", "1http://x", "/index.html"}) {
        EXPECT_FALSE(lumid::shell::parse_url(bad)) << bad;
    }
}

}  // namespace
