// The five commands the page can call, each taking its already-read arguments.
#pragma once

#include <string_view>

#include "shell/app_handle.h"
#include "shell/command.h"
#include "file_export.h"
#include "state_store.h"

namespace lumid::commands {

// {"whatsapp_number": ..., "whatsapp_url": ...} for the build's contact number.
shell::CommandReply get_config();

// Opens an allow-listed https address in the default browser.
shell::CommandReply open_url(std::string_view url, shell::AppHandle& app);

}  // namespace lumid::commands
