// Serves the embedded page under the asset scheme (lumid://localhost/...).
#pragma once

#include <webkit2/webkit2.h>

#include "shell/context.h"

namespace lumid::backend {

// Registers the scheme on the web context. `context` must outlive it.
// The scheme counts as a secure, CORS-enabled origin so the page gets a secure
// context (Web Crypto), browser storage and same-origin fetch.
void register_asset_scheme(WebKitWebContext* web_context, const shell::Context& context);

}  // namespace lumid::backend
