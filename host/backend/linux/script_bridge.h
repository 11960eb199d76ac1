// The command bridge on WebKit: an injected script plus a script message
// handler with reply, answered synchronously by the command handler.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <webkit2/webkit2.h>

#include "shell/app_handle.h"
#include "shell/command.h"

namespace lumid::backend {

struct ScriptBridge {
    WebKitWebView* web_view = nullptr;  // set once the web view exists
    const shell::CommandHandler* handler = nullptr;
    shell::AppHandle* app = nullptr;
    // A random key that only the scripts injected into the page's top frame
    // hold (see create_content_manager); set by create_content_manager.
    std::string sender_key;
};

// WebKit does not tell which frame posted a script message, and every frame
// of the web view can post to a channel. The scripts this program injects
// (only into the top frame, only on the page's own origin) put the sender key
// before each message: `message` without it did not come from there.
// Gives the message after the key, or nothing.
std::optional<std::string_view> message_from_page(std::string_view message, std::string_view sender_key);

// Creates the content manager of the web view: the init scripts go into the top
// frame of the page's own origin at document start, each given the sender key
// as LUMID_SENDER_KEY, and the message channel answers calls. `bridge` must
// outlive the content manager.
WebKitUserContentManager* create_content_manager(const std::vector<std::string>& init_scripts,
                                                 ScriptBridge& bridge);

}  // namespace lumid::backend
