// The program saves files only through its own command (the certificate image);
// WebKit's downloads, which a page could start with names of its choosing, never run.
#pragma once

#include <webkit2/webkit2.h>

namespace lumid::backend {

// Cancels every download of the web views of `web_context` before it chooses
// a destination, so no file is created, replaced or removed.
void refuse_downloads(WebKitWebContext* web_context);

}  // namespace lumid::backend
