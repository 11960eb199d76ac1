// The plug-in `lumid-navigation-guard`: keeps the webview on the page's own
// origin. The test build may also show pages of a server on localhost.
#pragma once

#include "shell/plugin.h"
#include "shell/url.h"

namespace lumid::app {

// Which pages besides the page's own origin a build may show.
enum class LocalhostPages {
    refused,  // the shipped program: it never shows a page it did not ship
    allowed,  // the test build: http and https to the host "localhost" (any port, path or query)
};

// The page's own origin (the asset scheme with its one host, no port) is
// allowed; http and https to "localhost" only when `localhost` allows them;
// everything else is refused.
bool navigation_allowed(const shell::Url& url, LocalhostPages localhost = LocalhostPages::refused);

shell::Plugin navigation_guard_plugin(LocalhostPages localhost = LocalhostPages::refused);

}  // namespace lumid::app
