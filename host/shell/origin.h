// The page's own origin: the asset scheme and its one host.
#pragma once

#include <string>
#include <string_view>

#include "shell/url.h"

namespace lumid::shell {

// The asset scheme and its host, as the backend's webview reaches the
// embedded page; each backend defines them (backend/<platform>/page_origin.cpp).
extern const std::string_view kAssetScheme;
extern const std::string_view kAssetHost;

// The address of an asset of the page, e.g. "/index.html" -> lumid://localhost/index.html.
inline std::string asset_url(std::string_view path) {
    return std::string(kAssetScheme) + "://" + std::string(kAssetHost) + std::string(path);
}

// True for addresses of the page's own origin (asset scheme, its host, no port).
inline bool is_app_origin(const Url& url) {
    return url.scheme == kAssetScheme && url.host == kAssetHost && url.port.empty();
}

}  // namespace lumid::shell
