/*
 * Finds one member of a JSON arguments object and turns it into text or bytes, or into an error
 * naming the key, the command and the reason. Both readers take the same path: look the member up,
 * check its JSON type, then convert. The first problem ends the read, so a caller gets either a
 * complete value or one message, never a partial array.
 */
#include "command_args.h"

#include <cstddef>
#include <optional>

namespace lumid::commands {
namespace {

ArgError arg_error(std::string_view key, std::string_view command, const std::string& why) {
    std::string message = "invalid args `";
    message += key;
    message += "` for command `";
    message += command;
    message += "`: ";
    message += why;
    return {std::move(message)};
}

// The member, or null when `args` is not an object or lacks it.
const nlohmann::json* member(const nlohmann::json& args, std::string_view key) {
    // Null or array arguments therefore end up reported as a missing key, not as a wrong type.
    if (!args.is_object()) return nullptr;
    const auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

std::string missing(std::string_view key, std::string_view command) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::optional<std::uint8_t> as_byte(const nlohmann::json& v) {
    // The JSON library keeps signed and unsigned integers apart, so both forms are range-checked
    // before the narrowing cast. Floats match neither branch: 255 gives a byte, while 256, -1 and
    // 1.0 give nullopt.
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        if (n <= 255) return static_cast<std::uint8_t>(n);
    } else if (v.is_number_integer()) {
        const auto n = v.get<std::int64_t>();
        if (n >= 0 && n <= 255) return static_cast<std::uint8_t>(n);
    }
    return std::nullopt;
}

}  // namespace

Arg<std::string_view> text_arg(const nlohmann::json& args, std::string_view key,
                               std::string_view command) {
    const nlohmann::json* v = member(args, key);
    if (!v) return arg_error(key, command, missing(key, command));
    if (!v->is_string()) {
        return arg_error(key, command, std::string("expected a string, found ") + v->type_name());
    }
    // The view points into the string held by `args`; get<std::string>() would make a temporary
    // and leave the view dangling.
    return std::string_view(v->get_ref<const std::string&>());
}

Arg<std::vector<std::uint8_t>> bytes_arg(const nlohmann::json& args, std::string_view key,
                                         std::string_view command) {
    const nlohmann::json* v = member(args, key);
    if (!v) return arg_error(key, command, missing(key, command));
    if (!v->is_array()) {
        return arg_error(key, command, std::string("expected an array, found ") + v->type_name());
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(v->size());
    for (std::size_t i = 0; i < v->size(); ++i) {
        const auto byte = as_byte((*v)[i]);
        if (!byte) {
            const nlohmann::json& e = (*v)[i];
            // Numbers are shown by value and everything else by type: "element 2 is 300", but
            // "element 2 is a string".
            const std::string found = e.is_number() ? e.dump() : std::string("a ") + e.type_name();
            return arg_error(key, command,
                             "element " + std::to_string(i) + " is " + found +
                                 ", expected a whole number from 0 to 255");
        }
        bytes.push_back(*byte);
    }
    return bytes;
}

}  // namespace lumid::commands
