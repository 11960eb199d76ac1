// The WebView2 backend's decisions that need no webview, kept apart so that
// they are tested without one: which navigations go ahead, what the asset
// requests are answered with, and the window's sizes in physical pixels.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/assets.h"
#include "shell/context.h"
#include "shell/plugin.h"

namespace lumid::backend {

// The answer to a request of the page: the asset for an address of the page's
// own origin, "not found" for any other.
shell::AssetResponse answer_asset_request(const shell::Context& context, std::string_view uri);

// The response headers as WebView2 takes them: "Name: value" lines joined by
// CR LF, the content type first.
std::string response_header_lines(const shell::AssetResponse& response);

// Logical pixels at `dpi` (96 is 100 %), rounded to the nearest pixel.
int physical_pixels(int logical, unsigned dpi);

// A rectangle on the screen, in physical pixels.
struct ScreenBox {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The window made to fit the monitor's work area (the screen without the
// taskbar): no wider or taller than it, and moved inside it when it sticks out.
ScreenBox fit_in_work_area(ScreenBox window, ScreenBox work);

}  // namespace lumid::backend
