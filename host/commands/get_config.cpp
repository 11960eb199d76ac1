#include <string>

#include "commands.h"
#include "contact.h"

namespace lumid::commands {

shell::CommandReply get_config() {
    const std::string_view number = whatsapp_number();
    // Members in the order the page expects; the JSON object keeps its keys
    // sorted, and these two sort in that order too.
    nlohmann::json config = nlohmann::json::object();
    config["whatsapp_number"] = std::string(number);
    config["whatsapp_url"] = whatsapp_url(number);
    return shell::CommandReply::success(std::move(config));
}

}  // namespace lumid::commands
