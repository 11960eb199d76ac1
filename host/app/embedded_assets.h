// The asset tables generated at build time by host/tools/embed_assets.
#pragma once

#include "shell/assets.h"

namespace lumid::generated {

shell::AssetTable page_assets();  // the page, keyed "/index.html", "/app.js", ...
shell::AssetTable icon_assets();  // "/icon.png"

}  // namespace lumid::generated
