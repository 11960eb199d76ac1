/*
 * Parses the address once, then asks the hooks in list order until one refuses.
 */
#include "shell/navigation.h"

#include "shell/url.h"

namespace lumid::shell {

bool navigation_allowed(const std::vector<Plugin>& plugins, const WebviewInfo& webview, std::string_view uri) {
    const auto url = parse_url(uri);
    if (!url) return false;
    for (const auto& plugin : plugins) {
        // Calling an empty std::function throws, so a plug-in without a hook is passed over.
        if (plugin.on_navigation && !plugin.on_navigation(webview, *url)) return false;
    }
    return true;
}

}  // namespace lumid::shell
