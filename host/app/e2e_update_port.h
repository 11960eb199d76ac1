// Test build only (lumid-e2e): the port of the loopback update server, chosen
// per test run. The shipped program has no such setting and does not compile this.
#pragma once

#include <string>

#include "shell/context.h"

namespace lumid::app {

// When LUMID_E2E_UPDATE_PORT holds a port number (1 to 65535), moves the
// build's update origin http://127.0.0.1:<port> of this build to that port: in
// the page's config.js and in the content-security policy. Anything else in
// the variable stops the program, so that a test never runs against the wrong
// server unnoticed.
void use_update_port_from_environment(shell::Context& context);

// Moves the build's update origin to `origin` (http://host[:port]): in the
// page's config.js and in the content-security policy. Stops the program when
// the page has no config.js naming the build's origin.
void use_update_origin(shell::Context& context, const std::string& origin);

}  // namespace lumid::app
