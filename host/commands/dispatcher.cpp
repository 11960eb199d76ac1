/*
 * Matches a call's name against the known commands, reads the arguments that command needs and
 * hands them over. Arguments are read one after another, and the first that cannot be read becomes
 * the failure reply, so a command starts only with complete, typed values.
 */
#include "dispatcher.h"

#include <variant>

#include "command_args.h"
#include "commands.h"

namespace lumid::commands {
namespace {

using shell::CommandReply;

// Runs `run` with the read argument, or fails with the bridge's diagnostic.
template <typename T, typename Run>
CommandReply with_arg(Arg<T> arg, Run run) {
    if (auto* error = std::get_if<ArgError>(&arg)) return CommandReply::failure(error->message);
    return run(std::get<T>(arg));
}

}  // namespace

std::optional<CommandReply> dispatch(std::string_view name, const nlohmann::json& args,
                                     shell::AppHandle& app) {
    if (name == "get_config") return get_config();
    if (name == "load_state") return load_state(app);
    if (name == "save_state") {
        // with_arg runs the lambda before dispatch returns, so capturing by reference and passing
        // a view into `args` stay valid.
        return with_arg(text_arg(args, "state", name),
                        [&](std::string_view state) { return save_state(state, app); });
    }
    if (name == "save_file") {
        // The name is read before the data, so if both are bad the reply is about `name`.
        return with_arg(text_arg(args, "name", name), [&](std::string_view file_name) {
            return with_arg(bytes_arg(args, "data", name),
                            [&](const std::vector<std::uint8_t>& data) {
                                return save_file(file_name, data, app);
                            });
        });
    }
    if (name == "open_url") {
        return with_arg(text_arg(args, "url", name),
                        [&](std::string_view url) { return open_url(url, app); });
    }
    return std::nullopt;
}

}  // namespace lumid::commands
