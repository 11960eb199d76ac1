#include "app/security_policy.h"

namespace lumid::app {
namespace {

// The policy's directives, one per line, in the order they are sent.
// {update_origin} stands for the content-update server. The browser tests
// serve the page under this same text, read from this file: keep it one raw
// string of this form.
constexpr std::string_view kDirectives = R"(default-src 'self'
script-src 'self'
style-src 'self'
style-src-attr 'unsafe-inline'
img-src 'self' data:
font-src 'self'
connect-src 'self' {update_origin}
media-src 'none'
object-src 'none'
frame-src 'none'
base-uri 'none'
form-action 'none')";

constexpr std::string_view kOriginMark = "{update_origin}";

}  // namespace

std::string content_security_policy(std::string_view update_origin) {
    std::string policy;
    std::string_view rest = kDirectives;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view directive = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!policy.empty()) policy += "; ";
        const auto mark = directive.find(kOriginMark);
        if (mark == std::string_view::npos) {
            policy += directive;
        } else {
            policy += directive.substr(0, mark);
            policy += update_origin;
            policy += directive.substr(mark + kOriginMark.size());
        }
    }
    return policy;
}

}  // namespace lumid::app
