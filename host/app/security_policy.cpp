#include "app/security_policy.h"

namespace lumid::app {

std::string content_security_policy(std::string_view update_origin) {
    std::string policy;
    auto add = [&policy](std::string_view directive) {
        if (!policy.empty()) policy += "; ";
        policy += directive;
    };
    add("default-src 'self'");
    add("script-src 'self'");
    add("style-src 'self'");
    add("style-src-attr 'unsafe-inline'");
    add("img-src 'self' data:");
    add("font-src 'self'");
    add("connect-src 'self' " + std::string(update_origin));
    add("media-src 'none'");
    add("object-src 'none'");
    add("frame-src 'none'");
    add("base-uri 'none'");
    add("form-action 'none'");
    return policy;
}

}  // namespace lumid::app
