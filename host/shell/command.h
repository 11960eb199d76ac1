// The command bridge's contract between the shell and the application's commands.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lumid::shell {

class AppHandle;

// What a command answers: a JSON value, or a failure text that the page receives
// as the rejection reason itself (a JSON string, not an error object).
struct CommandReply {
    bool ok = true;
    nlohmann::json value;
    std::string error;

    static CommandReply success(nlohmann::json v = nullptr) { return {true, std::move(v), {}}; }
    static CommandReply failure(std::string text) { return {false, nullptr, std::move(text)}; }
};

// Called for every page call. Returns nullopt when the name is not one of the
// application's commands; the bridge then rejects the call with its own text.
using CommandHandler = std::function<std::optional<CommandReply>(
    std::string_view name, const nlohmann::json& args, AppHandle& app)>;

}  // namespace lumid::shell
