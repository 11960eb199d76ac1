/*
 * The plug-in wraps a stateless check on the URL alone: the webview's information is ignored, and
 * a scheme that no rule names is refused.
 */
#include "app/navigation_guard.h"

#include "shell/origin.h"

namespace lumid::app {

bool navigation_allowed(const shell::Url& url) {
    if (shell::is_asset_url(url)) return true;
    if (url.scheme == "http" || url.scheme == "https") return url.has_host() && url.host == "localhost";
    return false;
}

shell::Plugin navigation_guard_plugin() {
    return {"lumid-navigation-guard",
            [](const shell::WebviewInfo&, const shell::Url& url) { return navigation_allowed(url); }};
}

}  // namespace lumid::app
