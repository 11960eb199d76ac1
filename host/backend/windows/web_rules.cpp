/*
 * Turns a request's address into an asset answer and that answer into header text, and separately
 * scales and fits window sizes; no function here keeps state between calls.
 */
#include "backend/windows/web_rules.h"

#include <algorithm>

#include "shell/origin.h"
#include "shell/url.h"

namespace lumid::backend {

shell::AssetResponse answer_asset_request(const shell::Context& context, std::string_view uri) {
    const auto url = shell::parse_url(uri);
    // Only the page's own origin is served; anything else answers "not found".
    const std::string path = url && shell::is_app_origin(*url) ? url->path : std::string();
    return shell::serve_asset(context.assets, context.security_policy, path);
}

std::string response_header_lines(const shell::AssetResponse& response) {
    std::string lines = "Content-Type: " + response.content_type;
    // The separator goes before each further header, so the text never ends in CR LF.
    for (const auto& [name, value] : response.headers) lines += "\r\n" + name + ": " + value;
    return lines;
}

int physical_pixels(int logical, unsigned dpi) {
    // Adding 48, half of 96, makes the division round: 103 at 120 dpi gives 12408 / 96 = 129. The
    // product is widened first so that it cannot overflow an int.
    return static_cast<int>((static_cast<long long>(logical) * dpi + 48) / 96);
}

ScreenBox fit_in_work_area(ScreenBox window, ScreenBox work) {
    window.width = std::min(window.width, work.width);
    window.height = std::min(window.height, work.height);
    // The size must be cut first: a window wider than the work area would put clamp's upper bound
    // below its lower one, which is undefined. With work 0..1366, a window 1100 wide at 400 moves
    // to 266.
    window.left = std::clamp(window.left, work.left, work.left + work.width - window.width);
    window.top = std::clamp(window.top, work.top, work.top + work.height - window.height);
    return window;
}

}  // namespace lumid::backend
