// File names and their numbered alternatives, "name (2).ext" to
// "name (100).ext", used wherever a file must not replace one already there.
#pragma once

#include <string>
#include <string_view>

namespace lumid::text {

// The alternatives tried after the name itself.
inline constexpr int kFirstAlternative = 2;
inline constexpr int kLastAlternative = 100;

// The name split at its last full stop; a full stop in first position does not
// count, and a name without one is all stem with no extension.
struct NameParts {
    std::string_view stem;
    std::string_view extension;  // without the full stop
    bool has_extension = false;
};
NameParts split_name(std::string_view name);

// "stem (n).extension", the n-th alternative when `name` is taken.
std::string numbered_name(std::string_view name, int n);

// The n-th name to try: `name` itself for n = 1, numbered_name from
// kFirstAlternative on; n runs from 1 to kLastAlternative.
std::string candidate_name(std::string_view name, int n);

}  // namespace lumid::text
