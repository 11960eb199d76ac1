// Any address: an accepted one starts with "https://", names exactly one of
// the nine allowed hosts, and holds no character a shell or the desktop's
// handler could read differently.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/url_policy.h"
#include "text/utf8.h"
#include "fuzz_check.h"

namespace {

// Written out again here, not taken from the code under test.
constexpr std::array<std::string_view, 9> kHosts = {
    "wa.me",           "edraak.org", "www.edraak.org",   "rwaq.org",        "www.rwaq.org",
    "khanacademy.org", "www.khanacademy.org", "coursera.org", "www.coursera.org",
};

bool names_allowed_host(std::string_view url) {
    const std::string_view rest = url.substr(8);
    for (const std::string_view host : kHosts) {
        if (rest.starts_with(host) &&
            (rest.size() == host.size() || std::string_view("/?#").find(rest[host.size()]) != std::string_view::npos)) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view url(reinterpret_cast<const char*>(data), size);
    if (!lumid::commands::is_allowed_url(url)) return 0;

    FUZZ_CHECK(url.size() >= 8 && url.size() <= 2048, "accepted address of a bad length");
    FUZZ_CHECK(url.starts_with("https://"), "accepted address is not https");
    FUZZ_CHECK(names_allowed_host(url), "accepted address names another host");
    FUZZ_CHECK(lumid::text::is_valid_utf8(url), "accepted address is not UTF-8");
    const std::u32string code_points = *lumid::text::decode_utf8(url);
    for (const char32_t cp : code_points) {
        FUZZ_CHECK(cp < 0x7F || cp > 0x9F, "accepted address holds a control character");
    }
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        FUZZ_CHECK(byte > 0x20 && byte != 0x7F, "accepted address holds a control character or blank");
        FUZZ_CHECK(std::string_view("\"$&'();<>\\^`|").find(c) == std::string_view::npos,
                   "accepted address holds a refused character");
    }
    return 0;
}
