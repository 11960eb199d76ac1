// The navigation-permission loop: every plug-in's hook is asked about each
// navigation a webview is about to start. Backends call this from their
// webview's navigation event and cancel what it refuses.
#pragma once

#include <string_view>
#include <vector>

#include "shell/plugin.h"

namespace lumid::shell {

// True when every plug-in's navigation hook lets `uri` go ahead; an address
// that does not parse is refused.
bool navigation_allowed(const std::vector<Plugin>& plugins, const WebviewInfo& webview, std::string_view uri);

}  // namespace lumid::shell
