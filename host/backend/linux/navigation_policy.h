// Runs the plug-ins' navigation hooks on every navigation the webview starts.
#pragma once

#include <vector>

#include <webkit2/webkit2.h>

#include "shell/plugin.h"

namespace lumid::backend {

struct NavigationPolicy {
    shell::WebviewInfo webview;
    const std::vector<shell::Plugin>* plugins;
};

// Cancels, silently, every navigation (links, script navigations, new-window
// requests) that a plug-in refuses. `policy` must outlive the web view.
void install_navigation_policy(WebKitWebView* web_view, const NavigationPolicy& policy);

}  // namespace lumid::backend
