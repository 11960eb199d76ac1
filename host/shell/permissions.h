// The permission sets the shell grants a page by default: its core services.
#pragma once

#include <string>
#include <vector>

namespace lumid::shell {

inline std::vector<std::string> default_core_permissions() {
    return {"core:path:default",   "core:event:default",     "core:window:default",
            "core:webview:default", "core:app:default",       "core:image:default",
            "core:resources:default", "core:menu:default",    "core:tray:default"};
}

}  // namespace lumid::shell
