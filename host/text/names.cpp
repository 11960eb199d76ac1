#include "text/names.h"

namespace lumid::text {

NameParts split_name(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {name, {}, false};
    return {name.substr(0, dot), name.substr(dot + 1), true};
}

std::string numbered_name(std::string_view name, int n) {
    const NameParts parts = split_name(name);
    std::string out(parts.stem);
    out += " (" + std::to_string(n) + ")";
    // A name such as ".png" has no extension; no full stop is added, so the
    // alternative never ends in one.
    if (parts.has_extension) {
        out += '.';
        out += parts.extension;
    }
    return out;
}

std::string candidate_name(std::string_view name, int n) {
    return n < kFirstAlternative ? std::string(name) : numbered_name(name, n);
}

}  // namespace lumid::text
