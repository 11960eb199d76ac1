#include "shell/posted_calls.h"

#include <cstdint>

#include "shell/bridge.h"

namespace lumid::shell {
namespace {

// The largest whole number a script's number holds exactly.
constexpr std::uint64_t kMaxId = (std::uint64_t{1} << 53) - 1;

}  // namespace

std::optional<std::string> answer_posted_call(std::string_view message, std::string_view document_uri,
                                              const CommandHandler& handler, AppHandle& app) {
    const auto call = nlohmann::json::parse(message, nullptr, /*allow_exceptions=*/false);
    if (!call.is_object() || !call.contains("id")) return std::nullopt;
    const auto& id = call["id"];
    if (!id.is_number_unsigned() || id.get<std::uint64_t>() == 0 || id.get<std::uint64_t>() > kMaxId) {
        return std::nullopt;
    }
    auto reply = nlohmann::json::parse(answer_call(message, document_uri, handler, app));
    reply["id"] = id;
    return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace lumid::shell
