// The web context of the application: its own persistent browser storage and
// the asset scheme.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/context.h"

namespace lumid::backend {

// Browser storage (localStorage and the rest) lives in the application's own
// folder under the user's data folder, caches under the user's cache folder,
// so both survive restarts and stay apart from other WebKit programs.
WebKitWebContext* create_web_context(const shell::Context& context);

}  // namespace lumid::backend
