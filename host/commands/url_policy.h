// Which addresses the host may hand to the default browser. Pure function, no
// platform access, so it can be tested and fuzzed alone.
#pragma once

#include <cstddef>
#include <string_view>

namespace lumid::commands {

inline constexpr std::size_t kMaxUrlBytes = 2048;

// True when `url` is 1 to 2,048 bytes, contains none of the refused
// characters, begins with "https://" and names exactly one of the allowed hosts
// (no port, no user name, no letter-case folding, no other sub-domains).
bool is_allowed_url(std::string_view url);

}  // namespace lumid::commands
