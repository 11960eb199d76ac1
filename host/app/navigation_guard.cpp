#include "app/navigation_guard.h"

#include "shell/origin.h"

namespace lumid::app {

bool navigation_allowed(const shell::Url& url, LocalhostPages localhost) {
    if (shell::is_app_origin(url)) return true;
    if (localhost == LocalhostPages::allowed && (url.scheme == "http" || url.scheme == "https")) {
        return url.has_host() && url.host == "localhost";
    }
    return false;
}

shell::Plugin navigation_guard_plugin(LocalhostPages localhost) {
    return {"lumid-navigation-guard",
            [localhost](const shell::WebviewInfo&, const shell::Url& url) { return navigation_allowed(url, localhost); }};
}

}  // namespace lumid::app
