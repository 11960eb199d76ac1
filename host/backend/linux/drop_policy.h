// Nothing dragged onto the window reaches the page: a dropped address would
// replace the page, and a dropped file would be opened in its place.
#pragma once

#include <webkit2/webkit2.h>

namespace lumid::backend {

// Makes the web view no drop target at all (the page uses no drag and drop).
void refuse_drops(WebKitWebView* web_view);

}  // namespace lumid::backend
