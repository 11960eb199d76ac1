// The content-security policy under which the page is delivered.
#pragma once

#include <string>
#include <string_view>

namespace lumid::app {

// Own origin only, inline style attributes allowed, data: images, and
// connections to the own origin and the content-update server.
std::string content_security_policy(std::string_view update_origin);

}  // namespace lumid::app
