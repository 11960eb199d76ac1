// UTF-8 decoding, the one decoder of the host and the read-aloud helper: strict
// for the name, address and state checks, lossy for texts that must be shown or
// read whatever they hold.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumid::text {

// The code points of `bytes`, or nullopt when it is not well-formed UTF-8
// (overlong forms, surrogates, values above U+10FFFF and cut-off sequences
// all count as malformed).
std::optional<std::u32string> decode_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// The code points of `bytes`, each byte that is not part of a well-formed
// character read as one U+FFFD: a text to be read aloud keeps one position
// per such byte, whatever it holds.
std::u32string decode_utf8_lossy(std::string_view bytes);

// `bytes` with every malformed sequence replaced by U+FFFD, for texts that come
// from the system (paths, error messages) and must travel as JSON text.
std::string to_valid_utf8(std::string_view bytes);

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, char32_t cp);

}  // namespace lumid::text
