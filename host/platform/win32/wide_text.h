// UTF-8 <-> UTF-16 for the Win32 calls, which all take wide texts.
#pragma once

#include <string>
#include <string_view>

namespace lumid::platform {

std::wstring utf8_to_wide(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string wide_to_utf8(std::wstring_view wide);

}  // namespace lumid::platform
