// The command bridge on WebKit: an injected script plus a script message
// handler with reply, answered synchronously by the command handler.
#pragma once

#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "shell/app_handle.h"
#include "shell/command.h"

namespace lumid::backend {

struct ScriptBridge {
    WebKitWebView* web_view = nullptr;  // set once the web view exists
    const shell::CommandHandler* handler = nullptr;
    shell::AppHandle* app = nullptr;
};

// Creates the content manager of the web view: the init scripts go into the top
// frame of the page's own origin at document start, and the message channel
// answers calls. `bridge` must outlive the content manager.
WebKitUserContentManager* create_content_manager(const std::vector<std::string>& init_scripts,
                                                 ScriptBridge& bridge);

}  // namespace lumid::backend
