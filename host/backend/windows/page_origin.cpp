// WebView2 reaches the embedded page through an https origin on a localhost
// sub-domain; the host answers its requests before any network is involved.
#include "shell/origin.h"

namespace lumid::shell {

extern const std::string_view kAssetScheme = "https";
extern const std::string_view kAssetHost = "lumid.localhost";

}  // namespace lumid::shell
