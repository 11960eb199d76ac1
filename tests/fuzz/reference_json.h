// An independent, deliberately plain reader of the JSON grammar (RFC 8259),
// used to cross-check the state store's JSON acceptance.
#pragma once

#include <string_view>

namespace lumid::fuzz {

// True when `text` is exactly one JSON value with JSON white space around it,
// its strings are well-formed UTF-8 whose escapes name Unicode scalar values
// (surrogates only in valid pairs), every number is finite as a double, and
// arrays and objects nest at most `max_depth` levels.
bool reference_is_json(std::string_view text, unsigned max_depth);

}  // namespace lumid::fuzz
