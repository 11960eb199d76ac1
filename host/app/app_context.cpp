/*
 * Gathers the build's constants, generated asset tables and default permissions into one
 * shell::Context, with a single window that opens the embedded /index.html.
 */
#include "app/app_context.h"

#include "app/security_policy.h"
#include "app/embedded_assets.h"
#include "lumid_build_config.h"
#include "shell/origin.h"
#include "shell/permissions.h"

namespace lumid::app {

shell::Context make_context() {
    shell::Context context;
    context.identity = {kProductName, kVersion, kIdentifier, kDescription};

    shell::WindowConfig window;
    window.label = "main";
    window.url = shell::asset_url("/index.html");
    window.title = kProductName;
    window.width = 1100;
    window.height = 760;
    window.min_width = 720;
    window.min_height = 540;
    window.resizable = true;
    window.centered = false;
    window.zoom_hotkeys = false;
    // The list takes a copy, so a window setting changed after this line would not reach the
    // context.
    context.windows.push_back(window);

    // The policy is built for the compiled-in update origin; use_update_origin later replaces it
    // together with the assets.
    context.security_policy = content_security_policy(build::UPDATE_ORIGIN);
    context.permissions = shell::default_core_permissions();
    context.assets = generated::page_assets();
    context.icons = generated::icon_assets();
    return context;
}

}  // namespace lumid::app
