// WebView2 reaches the embedded page through an origin on a localhost
// sub-domain; the host answers its requests before any network is involved.
// Plain http, not https: Chromium treats http://*.localhost as a secure
// context all the same, and an https page would have every fetch from the
// plain-http content-update server blocked as mixed content.
#include "shell/origin.h"

namespace lumid::shell {

extern const std::string_view kAssetScheme = "http";
extern const std::string_view kAssetHost = "lumid.localhost";

}  // namespace lumid::shell
