#include "shell/posted_calls.h"

#include <cstdint>

#include "shell/bridge.h"
#include "shell/call_reader.h"

namespace lumid::shell {
namespace {

// The largest whole number a script's number holds exactly.
constexpr std::uint64_t kMaxId = (std::uint64_t{1} << 53) - 1;

}  // namespace

std::optional<std::string> answer_posted_call(std::string_view message, std::string_view document_uri,
                                              const CommandHandler& handler, AppHandle& app) {
    // Read once, for its id and for the call itself.
    const auto call = read_call(message);
    if (!call.is_object() || !call.contains("id")) return std::nullopt;
    const auto& id = call["id"];
    if (!id.is_number_unsigned() || id.get<std::uint64_t>() == 0 || id.get<std::uint64_t>() > kMaxId) {
        return std::nullopt;
    }
    auto reply = nlohmann::json::parse(answer_read_call(call, document_uri, handler, app));
    reply["id"] = id;
    return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace lumid::shell
