// The window icon, decoded from the PNG embedded in the executable.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "shell/assets.h"

namespace lumid::backend {

// The "/icon.png" of the table as a pixbuf (caller owns it), or null.
GdkPixbuf* load_window_icon(shell::AssetTable icons);

}  // namespace lumid::backend
