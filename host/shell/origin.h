// The page's own origin: the asset scheme and its one host.
#pragma once

#include <string>
#include <string_view>

#include "shell/url.h"

namespace lumid::shell {

// LUMID_WEBVIEW2_ORIGIN: the native test program that serves the Windows page
// in Chromium (tests/windows-page) builds with the Windows origin.
#if defined(_WIN32) || defined(LUMID_WEBVIEW2_ORIGIN)
// WebView2 reaches the embedded page through an origin on a localhost
// sub-domain; the host answers its requests before any network is involved.
// Plain http, not https: Chromium treats http://*.localhost as a secure
// context all the same, and an https page would have every fetch from the
// plain-http content-update server blocked as mixed content.
inline constexpr std::string_view kAssetScheme = "http";
inline constexpr std::string_view kAssetHost = "lumid.localhost";
#else
inline constexpr std::string_view kAssetScheme = "lumid";
inline constexpr std::string_view kAssetHost = "localhost";
#endif

// The address of an asset of the page, e.g. "/index.html" -> lumid://localhost/index.html.
inline std::string asset_url(std::string_view path) {
    return std::string(kAssetScheme) + "://" + std::string(kAssetHost) + std::string(path);
}

// True for addresses of the page's own origin (asset scheme, its host, no port).
inline bool is_app_origin(const Url& url) {
    return url.scheme == kAssetScheme && url.host == kAssetHost && url.port.empty();
}

}  // namespace lumid::shell
