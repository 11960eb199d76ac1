// The WebView2 backend's rules, without a webview: the navigation guard on
// Windows' form of the page's origin, the answers to the page's requests, the
// header lines and the window's physical sizes.
#include <gtest/gtest.h>

#include "app/app_context.h"
#include "app/navigation_guard.h"
#include "backend/windows/web_rules.h"
#include "shell/navigation.h"
#include "shell/origin.h"

namespace lumid::test {
namespace {

TEST(WebRules, ThePagesOriginIsHttpsOnALocalhostSubdomain) {
    EXPECT_EQ(shell::asset_url("/index.html"), "https://lumid.localhost/index.html");
    const shell::Context context = app::make_context();
    ASSERT_FALSE(context.windows.empty());
    EXPECT_EQ(context.windows.front().url, "https://lumid.localhost/index.html");
}

TEST(WebRules, TheGuardAllowsThePageOnly) {
    const std::vector<shell::Plugin> plugins{app::navigation_guard_plugin()};
    const struct {
        const char* uri;
        bool allowed;
    } cases[] = {
        {"https://lumid.localhost/index.html", true},
        {"https://lumid.localhost/content/sections.json?x=1#top", true},
        {"HTTPS://LUMID.LOCALHOST/index.html", true},
        // The shipped program shows no localhost page either.
        {"http://localhost:1420/", false},
        {"https://localhost/any/path?q=1", false},
        // Other https hosts, also ones that look like the page's own.
        {"https://lumid.localhost:8443/index.html", false},
        {"http://lumid.localhost/index.html", false},
        {"https://other.localhost/", false},
        {"https://lumid.localhost.example.com/", false},
        {"https://www.khanacademy.org/", false},
        {"http://127.0.0.1:1420/", false},
        {"lumid://localhost/index.html", false},
        {"file:///C:/Windows/win.ini", false},
        {"data:text/html,x", false},
        {"about:blank", false},
        {"not a url", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell::navigation_allowed(plugins, {"main"}, c.uri), c.allowed) << c.uri;
    }
}

TEST(WebRules, RequestsAreAnsweredFromTheEmbeddedPageOnly) {
    const shell::Context context = app::make_context();
    const shell::AssetResponse page = backend::answer_asset_request(context, "https://lumid.localhost/index.html");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<html"), std::string::npos);
    const std::string lines = backend::response_header_lines(page);
    EXPECT_EQ(lines.rfind("Content-Type: text/html", 0), 0u) << lines;
    EXPECT_NE(lines.find("\r\nContent-Security-Policy: default-src 'self'; script-src 'self'"), std::string::npos)
        << lines;

    const shell::AssetResponse font =
        backend::answer_asset_request(context, "https://lumid.localhost/fonts/Cairo-Variable.ttf");
    EXPECT_EQ(font.status, 200);
    EXPECT_EQ(backend::response_header_lines(font).find("Content-Security-Policy"), std::string::npos);

    for (const char* uri : {"https://lumid.localhost/missing.js", "https://example.com/index.html",
                            "https://lumid.localhost:1/index.html", "lumid://localhost/index.html"}) {
        EXPECT_EQ(backend::answer_asset_request(context, uri).status, 404) << uri;
    }
}

TEST(WebRules, LogicalPixelsScaleWithTheMonitorsDpi) {
    EXPECT_EQ(backend::physical_pixels(1100, 96), 1100);
    EXPECT_EQ(backend::physical_pixels(760, 120), 950);
    EXPECT_EQ(backend::physical_pixels(720, 144), 1080);
    EXPECT_EQ(backend::physical_pixels(540, 192), 1080);
    EXPECT_EQ(backend::physical_pixels(1, 143), 1);
}

}  // namespace
}  // namespace lumid::test
