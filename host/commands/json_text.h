// Whether a text is one JSON value, as the state store requires.
#pragma once

#include <cstddef>
#include <string_view>

namespace lumid::commands {

// Arrays and objects nested deeper than this make a text count as not JSON,
// which keeps the check bounded for hostile input.
inline constexpr std::size_t kMaxJsonDepth = 128;

// True when `text` is exactly one JSON value (object, array, string, number,
// true, false or null) with only JSON white space around it. A byte-order mark
// is not white space and is refused.
bool is_json_text(std::string_view text);

}  // namespace lumid::commands
