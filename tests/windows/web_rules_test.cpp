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

TEST(WebRules, ThePagesOriginIsPlainHttpOnALocalhostSubdomain) {
    // Plain http, so that fetches from the plain-http update server are not
    // blocked as mixed content; Chromium counts *.localhost as secure all the same.
    EXPECT_EQ(shell::asset_url("/index.html"), "http://lumid.localhost/index.html");
    const shell::Context context = app::make_context();
    ASSERT_FALSE(context.windows.empty());
    EXPECT_EQ(context.windows.front().url, "http://lumid.localhost/index.html");
}

TEST(WebRules, TheGuardAllowsThePageOnly) {
    const std::vector<shell::Plugin> plugins{app::navigation_guard_plugin()};
    const struct {
        const char* uri;
        bool allowed;
    } cases[] = {
        {"http://lumid.localhost/index.html", true},
        {"http://lumid.localhost/content/sections.json?x=1#top", true},
        {"HTTP://LUMID.LOCALHOST/index.html", true},
        // The shipped program shows no localhost page either.
        {"http://localhost:1420/", false},
        {"https://localhost/any/path?q=1", false},
        // Other hosts, ports and schemes, also ones that look like the page's own.
        {"http://lumid.localhost:8080/index.html", false},
        {"https://lumid.localhost/index.html", false},
        {"http://other.localhost/", false},
        {"http://lumid.localhost.example.com/", false},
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
    const shell::AssetResponse page = backend::answer_asset_request(context, "http://lumid.localhost/index.html");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<html"), std::string::npos);
    const std::string lines = backend::response_header_lines(page);
    EXPECT_EQ(lines.rfind("Content-Type: text/html", 0), 0u) << lines;
    EXPECT_NE(lines.find("\r\nContent-Security-Policy: default-src 'self'; script-src 'self'"), std::string::npos)
        << lines;

    const shell::AssetResponse font =
        backend::answer_asset_request(context, "http://lumid.localhost/fonts/Cairo-Variable.ttf");
    EXPECT_EQ(font.status, 200);
    EXPECT_EQ(backend::response_header_lines(font).find("Content-Security-Policy"), std::string::npos);

    for (const char* uri : {"http://lumid.localhost/missing.js", "http://example.com/index.html",
                            "http://lumid.localhost:1/index.html", "https://lumid.localhost/index.html",
                            "lumid://localhost/index.html"}) {
        EXPECT_EQ(backend::answer_asset_request(context, uri).status, 404) << uri;
    }
}

TEST(WebRules, TheWindowFitsTheWorkArea) {
    using backend::ScreenBox;
    const struct {
        const char* screen;
        ScreenBox window, work, expected;
    } cases[] = {
        // A 1366 x 768 laptop with a 40 px taskbar: the 1100 x 760 window
        // (1116 x 799 with its frame) is cut to the work area's height.
        {"1366x768 laptop", {100, 50, 1116, 799}, {0, 0, 1366, 728}, {100, 0, 1116, 728}},
        // Room enough: nothing changes.
        {"1920x1080", {26, 26, 1116, 799}, {0, 0, 1920, 1040}, {26, 26, 1116, 799}},
        // Placed so that it sticks out to the right and below: moved back in.
        {"placed past the edge", {900, 400, 1116, 799}, {0, 0, 1920, 1040}, {804, 241, 1116, 799}},
        // A second monitor left of the first, its taskbar on top.
        {"monitor at negative x", {-1300, 0, 1116, 799}, {-1280, 40, 1280, 984}, {-1280, 40, 1116, 799}},
        // Smaller than the window both ways.
        {"800x600", {0, 0, 1116, 799}, {0, 0, 800, 560}, {0, 0, 800, 560}},
    };
    for (const auto& c : cases) {
        const ScreenBox fitted = backend::fit_in_work_area(c.window, c.work);
        EXPECT_EQ(fitted.left, c.expected.left) << c.screen;
        EXPECT_EQ(fitted.top, c.expected.top) << c.screen;
        EXPECT_EQ(fitted.width, c.expected.width) << c.screen;
        EXPECT_EQ(fitted.height, c.expected.height) << c.screen;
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
