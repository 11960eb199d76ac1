// Settings the program hands to the toolkits it links (GTK, WebKitGTK) the only
// way they take them, through variables of its own process environment, and
// keeps out of the programs it launches (the desktop's browser, for one).
#pragma once

#include <gio/gio.h>

namespace lumid::platform {

// Sets `name` to `value` for this process unless the user has set it already
// (theirs stands). Only before the toolkits start and before any thread.
void set_toolkit_variable(const char* name, const char* value);

// Restores, for a program started through `context`, the variables that
// set_toolkit_variable set: such a program starts with none of them.
void keep_toolkit_variables_from(GAppLaunchContext* context);

}  // namespace lumid::platform
