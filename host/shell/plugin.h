// Plug-ins extend the shell; the only hook offered is a navigation predicate.
#pragma once

#include <functional>
#include <string>

#include "shell/url.h"

namespace lumid::shell {

// The webview a navigation belongs to, identified by its window's label.
struct WebviewInfo {
    std::string label;
};

// Called for every navigation the webview is about to start, with the parsed
// target. True lets it proceed, false cancels it silently.
using NavigationHook = std::function<bool(const WebviewInfo& webview, const Url& url)>;

struct Plugin {
    std::string name;
    NavigationHook on_navigation;
};

}  // namespace lumid::shell
