#include "shell/bridge.h"

#include <exception>

#include "shell/call_reader.h"
#include "shell/origin.h"
#include "shell/url.h"

namespace lumid::shell {
namespace {

std::string failure(std::string text) {
    return nlohmann::json{{"ok", false}, {"error", std::move(text)}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Whether the document at `document_uri` is one of the page's own.
bool serves(std::string_view document_uri) {
    const auto origin = parse_url(document_uri);
    return origin && is_app_origin(*origin);
}

constexpr const char* kNotServed = "commands are not available to this document";

}  // namespace

std::string answer_call(std::string_view message, std::string_view document_uri,
                        const CommandHandler& handler, AppHandle& app) {
    // A document that is not served is refused before its message is read.
    if (!serves(document_uri)) return failure(kNotServed);
    return answer_read_call(read_call(message), document_uri, handler, app);
}

std::string answer_read_call(const nlohmann::json& call, std::string_view document_uri,
                             const CommandHandler& handler, AppHandle& app) {
    if (!serves(document_uri)) return failure(kNotServed);
    if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
        return failure("malformed command call");
    }
    const auto& name = call["cmd"].get_ref<const std::string&>();
    // The arguments are read where they are: a state of up to 1 MiB is not
    // copied on its way to the command.
    const nlohmann::json no_args = nlohmann::json::object();
    const auto found = call.find("args");
    const nlohmann::json& args = found != call.end() ? *found : no_args;
    if (!args.is_object()) return failure("command arguments must be an object");

    std::optional<CommandReply> reply;
    try {
        reply = handler ? handler(name, args, app) : std::nullopt;
    } catch (const std::exception& e) {
        return failure("command " + name + " failed: " + e.what());
    }
    if (!reply) return failure("unknown command: " + name);
    if (!reply->ok) return failure(std::move(reply->error));
    return nlohmann::json{{"ok", true}, {"value", std::move(reply->value)}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace lumid::shell
