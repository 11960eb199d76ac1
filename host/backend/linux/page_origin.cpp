// WebKitGTK serves the embedded page under a URI scheme of the program's own.
#include "shell/origin.h"

namespace lumid::shell {

extern const std::string_view kAssetScheme = "lumid";
extern const std::string_view kAssetHost = "localhost";

}  // namespace lumid::shell
