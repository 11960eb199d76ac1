// The team's contact number and the click-to-chat address built from it.
#pragma once

#include <string>
#include <string_view>

namespace lumid::commands {

// The messaging service's click-to-chat host; also on the address allow-list.
inline constexpr std::string_view kClickToChatHost = "wa.me";

// The contact number set at build time: digits only, international form, no "+".
std::string_view whatsapp_number();

// "https://" + click-to-chat host + "/" + the digits of `number`.
std::string whatsapp_url(std::string_view number);

}  // namespace lumid::commands
