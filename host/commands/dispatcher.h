// Routes a page call to one of the five commands.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/app_handle.h"
#include "shell/command.h"

namespace lumid::commands {

// Runs the command whose name equals `name` byte for byte and returns its
// reply; nullopt for any other name, so that the bridge answers with its own
// error. Fits shell::CommandHandler.
std::optional<shell::CommandReply> dispatch(std::string_view name, const nlohmann::json& args,
                                            shell::AppHandle& app);

}  // namespace lumid::commands
