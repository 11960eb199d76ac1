/*
 * Supplies the contact number fixed at build time and joins a given number to the click-to-chat
 * host.
 */
#include "contact.h"

#ifndef LUMID_WHATSAPP_NUMBER
#error "LUMID_WHATSAPP_NUMBER must be defined by the build"
#endif

namespace lumid::commands {

std::string_view whatsapp_number() { return LUMID_WHATSAPP_NUMBER; }

std::string whatsapp_url(std::string_view number) {
    std::string url = "https://";
    url += kClickToChatHost;
    url += '/';
    url += number;
    return url;
}

}  // namespace lumid::commands
