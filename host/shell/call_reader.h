// The reader of the page's command calls. Every call, a save of the learner's
// state of up to 1 MiB among them, arrives as one JSON text; the general
// nlohmann reader takes it byte by byte, which made the bridge cost several
// times the save itself. This one copies each run of plain string bytes at
// once and reads numbers with std::from_chars, and yields the very value (and
// number types) nlohmann::json::parse would, or a discarded value for any
// text that is not JSON.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lumid::shell {

// Arrays and objects nest at most this deep in a call; the page's calls nest
// a few levels, and a deeper text is refused rather than read by recursion
// without end.
inline constexpr std::size_t kMaxCallDepth = 128;

// The JSON value of `message` (UTF-8; a leading byte order mark is skipped),
// or a value of type discarded when the message is not exactly one JSON value
// with white space around it (a NUL byte after it ends the text, as it does
// for nlohmann), or nests deeper than kMaxCallDepth.
nlohmann::json read_call(std::string_view message);

}  // namespace lumid::shell
