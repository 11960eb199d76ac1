// The navigation rule of lumid-navigation-guard, on URLs as the webview reports them.
#include <gtest/gtest.h>

#include "app/navigation_guard.h"
#include "shell/url.h"

namespace {

using lumid::app::LocalhostPages;

// Whether the shipped program, and the test build, let the webview go there.
struct NavigationCase {
    const char* url;
    // The expected answer when no LocalhostPages argument is given.
    bool shipped;
    // The expected answer with LocalhostPages::allowed. That mode only adds pages: no case is true
    // for the shipped program and false here.
    bool test_build;
};

class NavigationRule : public ::testing::TestWithParam<NavigationCase> {};

// Puts each URL to the bare rule and to the plugin's callback, in both modes, so the plugin cannot
// drift away from the rule it wraps.
TEST_P(NavigationRule, AllowsOnlyOwnOriginAndInTestBuildsLocalhost) {
    const auto& [text, shipped, test_build] = GetParam();
    const auto url = lumid::shell::parse_url(text);
    ASSERT_TRUE(url) << text;
    EXPECT_EQ(lumid::app::navigation_allowed(*url), shipped) << text;
    EXPECT_EQ(lumid::app::navigation_guard_plugin().on_navigation({"main"}, *url), shipped) << text;
    EXPECT_EQ(lumid::app::navigation_allowed(*url, LocalhostPages::allowed), test_build) << text;
    EXPECT_EQ(lumid::app::navigation_guard_plugin(LocalhostPages::allowed).on_navigation({"main"}, *url), test_build)
        << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NavigationRule,
    ::testing::Values(
        // The page's own origin, and only its one host.
        NavigationCase{"lumid://localhost/index.html", true, true},
        NavigationCase{"lumid://localhost/content/sections.json?x=1#top", true, true},
        NavigationCase{"LUMID://localhost/index.html", true, true},
        NavigationCase{"lumid://evil/index.html", false, false},
        NavigationCase{"lumid://localhost:8080/index.html", false, false},
        NavigationCase{"lumid:///index.html", false, false},
        NavigationCase{"lumid:index.html", false, false},
        // A server on localhost: never in the shipped program; any port, path
        // or query in the test build.
        NavigationCase{"http://localhost:1420/", false, true},
        NavigationCase{"http://localhost/", false, true},
        NavigationCase{"https://localhost/any/path?q=1#f", false, true},
        NavigationCase{"https://localhost:8443", false, true},
        NavigationCase{"HTTP://LOCALHOST:1420/", false, true},
        NavigationCase{"http://user:pw@localhost:1420/", false, true},
        // Hosts that only look like localhost.
        NavigationCase{"http://127.0.0.1:1420/", false, false},
        NavigationCase{"http://[::1]:1420/", false, false},
        NavigationCase{"http://localhost.example.com/", false, false},
        NavigationCase{"http://localhostx/", false, false},
        NavigationCase{"http://localhost./", false, false},
        NavigationCase{"http://sub.localhost/", false, false},
        NavigationCase{"http://localhost@example.com/", false, false},
        // Outside addresses and other schemes.
        NavigationCase{"https://example.com/", false, false},
        NavigationCase{"https://wa.me/201000000000", false, false},
        NavigationCase{"http:///nohost", false, false},
        NavigationCase{"file:///etc/passwd", false, false},
        NavigationCase{"data:text/html,<p>x</p>", false, false},
        NavigationCase{"about:blank", false, false},
        NavigationCase{"javascript:alert(1)", false, false},
        NavigationCase{"blob:lumid://localhost/1234", false, false},
        NavigationCase{"ftp://localhost/", false, false},
        NavigationCase{"ws://localhost/", false, false}));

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
    // The brackets stay part of the host, so the colons inside them are not taken for the start of
    // a port.
    EXPECT_EQ(ipv6->host, "[::1]");
    EXPECT_EQ(ipv6->port, "99");

    // Without "//" after the scheme there is no host, yet the URL still parses; callers must ask
    // has_host to tell.
    const auto opaque = lumid::shell::parse_url("data:text/plain,x");
    ASSERT_TRUE(opaque);
    EXPECT_FALSE(opaque->has_host());

    // Refused in turn: empty text, no colon, an empty scheme, a scheme that begins with a digit,
    // and a bare path.
    for (const char* bad : {"", "no scheme", "://x", "1http://x", "/index.html"}) {
        EXPECT_FALSE(lumid::shell::parse_url(bad)) << bad;
    }
}

}  // namespace
