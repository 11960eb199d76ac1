#include "url_policy.h"

#include <algorithm>
#include <array>

#include "contact.h"
#include "lumid_link_hosts.h"
#include "text/utf8.h"

namespace lumid::commands {
namespace {

constexpr std::string_view kScheme = "https://";

// The contact and suggestion links' host, then the learning platforms' hosts
// that content may link to (the build's list, from the page's config.js).
constexpr auto kAllowedHosts = [] {
    std::array<std::string_view, build::PLATFORM_LINK_HOSTS.size() + 1> hosts{};
    hosts[0] = kClickToChatHost;
    std::copy(build::PLATFORM_LINK_HOSTS.begin(), build::PLATFORM_LINK_HOSTS.end(), hosts.begin() + 1);
    return hosts;
}();

// Characters that could change how a shell or the desktop's handler reads the
// address, plus every control character.
bool is_refused_char(char32_t c) {
    constexpr std::u32string_view kRefused = U" \"$&'();<>\\^`|";
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || kRefused.find(c) != std::u32string_view::npos;
}

}  // namespace

bool is_allowed_url(std::string_view url) {
    if (url.empty() || url.size() > kMaxUrlBytes) return false;
    const auto chars = lumid::text::decode_utf8(url);
    if (!chars || std::any_of(chars->begin(), chars->end(), is_refused_char)) return false;
    if (!url.starts_with(kScheme)) return false;

    const std::string_view rest = url.substr(kScheme.size());
    const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    if (host.empty() || host.find(':') != std::string_view::npos) return false;
    return std::find(kAllowedHosts.begin(), kAllowedHosts.end(), host) != kAllowedHosts.end();
}

}  // namespace lumid::commands
