// How the Windows program says that it cannot start.
#pragma once

#include <string_view>

namespace lumid::backend {

// The description when no WebView2 runtime is installed: what the learner
// must do, in Arabic.
inline constexpr std::string_view kNoRuntime =
    "لم يُعثر على WebView2 Runtime من Microsoft على هذا الحاسوب. ثبّته من موقع Microsoft "
    "(Microsoft Edge WebView2 Runtime) ثم شغّل لوميد من جديد.";

}  // namespace lumid::backend
