// The plug-in `lumid-navigation-guard`: keeps the webview on the page's own
// origin. Only the development server on localhost is let through besides.
#pragma once

#include "shell/plugin.h"
#include "shell/url.h"

namespace lumid::app {

// The asset scheme is allowed; http and https only to the host "localhost"
// (any port, path or query); everything else is refused.
bool navigation_allowed(const shell::Url& url);

shell::Plugin navigation_guard_plugin();

}  // namespace lumid::app
