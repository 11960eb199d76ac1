/*
 * Cuts an absolute URL into lower-case scheme and host, port and path, working from left to right.
 * parse_url takes the scheme up to the first colon and hands what follows "//" to split_authority;
 * the query and fragment are dropped, and percent escapes stay as written.
 */
#include "shell/url.h"

#include <algorithm>
#include <cctype>

namespace lumid::shell {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative char values.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool valid_scheme(std::string_view scheme) {
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme.front()))) return false;
    return std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    });
}

// Splits "user@host:port" into host and port; IPv6 literals keep their brackets.
void split_authority(std::string_view authority, Url& url) {
    // The last "@" ends the user part, so "a@b@c" gives host "c".
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    // Colons inside brackets belong to the address: "[::1]:80" gives host "[::1]" and port "80".
    // Without a closing bracket the whole text becomes the host.
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        host = authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1);
        const auto rest = authority.substr(host.size());
        if (rest.starts_with(':')) port = rest.substr(1);
    } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    url.host = lower(host);
    url.port = std::string(port);
}

}  // namespace

std::optional<Url> parse_url(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || !valid_scheme(text.substr(0, colon))) return std::nullopt;

    Url url;
    url.scheme = lower(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto end = rest.find_first_of("/?#");
        split_authority(rest.substr(0, end), url);
        url.has_authority = true;
        // substr(npos) would throw, so an authority that runs to the end leaves an empty rest.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    }
    // Without "//" the path starts right after the scheme: "mailto:a?b" gives "a".
    const auto path_end = rest.find_first_of("?#");
    url.path = std::string(rest.substr(0, path_end));
    return url;
}

}  // namespace lumid::shell
