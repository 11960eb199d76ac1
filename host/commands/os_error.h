// Operating-system errors in the form the commands append to their prefixes.
#pragma once

#include <string>
#include <system_error>

namespace lumid::commands {

// The system's message for `err`, then " (os error ", the number and ")",
// for example "No such file or directory (os error 2)".
std::string os_error_text(int err);
std::string os_error_text(const std::error_code& ec);

}  // namespace lumid::commands
