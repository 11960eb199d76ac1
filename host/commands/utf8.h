// Strict UTF-8 decoding shared by the name, address and state checks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumid::commands {

// The code points of `bytes`, or nullopt when it is not well-formed UTF-8
// (overlong forms, surrogates, values above U+10FFFF and cut-off sequences
// all count as malformed).
std::optional<std::u32string> decode_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// `bytes` with every malformed sequence replaced by U+FFFD, for texts that come
// from the system (paths, error messages) and must travel as JSON text.
std::string to_valid_utf8(std::string_view bytes);

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, char32_t cp);

}  // namespace lumid::commands
