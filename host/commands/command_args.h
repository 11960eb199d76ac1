// Reading a call's arguments into their declared types. Failures carry the
// bridge's own diagnostic (English, never shown to the learner) and come
// before any of the command's checks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumid::commands {

struct ArgError {
    std::string message;
};

template <typename T>
using Arg = std::variant<T, ArgError>;

// The member `key` of `args` as text, read in place: it lives as long as
// `args` (a state of up to 1 MiB is not copied on its way to the disk).
Arg<std::string_view> text_arg(const nlohmann::json& args, std::string_view key,
                               std::string_view command);

// The member `key` of `args` as bytes: an array of whole numbers 0 to 255.
Arg<std::vector<std::uint8_t>> bytes_arg(const nlohmann::json& args, std::string_view key,
                                         std::string_view command);

}  // namespace lumid::commands
