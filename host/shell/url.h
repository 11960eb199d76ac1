// A parsed absolute URL, reduced to what the shell's checks need: the scheme,
// the host and the port. Scheme and host are returned in lower case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumid::shell {

struct Url {
    std::string scheme;  // lower case, without the ":"
    std::string host;    // lower case; empty when the URL has no authority or an empty one
    std::string port;    // digits as written, empty when none is given
    std::string path;    // from the first "/" after the authority up to "?" or "#"
    bool has_authority = false;

    bool has_host() const { return !host.empty(); }
};

// Parses an absolute URL. Answers nullopt when the text has no valid scheme.
std::optional<Url> parse_url(std::string_view text);

}  // namespace lumid::shell
