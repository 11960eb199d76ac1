// Everything fixed at build time that the shell needs to open the application:
// identity, window configuration, security policy, permissions and assets.
#pragma once

#include <string>
#include <vector>

#include "shell/assets.h"

namespace lumid::shell {

struct Identity {
    std::string product_name;
    std::string version;
    std::string identifier;  // names the per-user data folder
    std::string description;
};

struct WindowConfig {
    std::string label;
    std::string url;  // the page the webview opens, e.g. lumid://localhost/index.html
    std::string title;
    int width = 800;
    int height = 600;
    int min_width = 0;
    int min_height = 0;
    bool resizable = true;
    bool centered = false;
    bool zoom_hotkeys = false;  // the backend binds no zoom keys unless asked
};

struct Context {
    Identity identity;
    std::vector<WindowConfig> windows;
    std::string security_policy;           // the Content-Security-Policy of HTML assets
    std::vector<std::string> permissions;  // permission sets granted to the page (recorded; the
                                           // bridge routes every call to the one command handler)
    AssetTable assets;                     // the page
    AssetTable icons;                      // "/icon.png": the window icon
};

}  // namespace lumid::shell
