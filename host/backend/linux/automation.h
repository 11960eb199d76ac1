// WebDriver automation of the window: compiled into the test build only.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/context.h"

namespace lumid::backend {

// Lets a WebDriver session attach to the context; every browsing context the
// session asks for is the application's one web view.
void allow_automation(WebKitWebContext* web_context, WebKitWebView* web_view, const shell::Identity& identity);

}  // namespace lumid::backend
