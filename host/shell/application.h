// The running application: its window, webview and event loop.
#pragma once

#include <string_view>

namespace lumid::shell {

class Application {
public:
    virtual ~Application() = default;
    // Runs the event loop on the calling (main) thread until the window is closed.
    virtual void run() = 0;
};

// Precedes the error's description when the application cannot be started.
inline constexpr std::string_view kStartFailure = "خطأ أثناء تشغيل تطبيق لوميد";

// Tells that the application cannot start: the start failure text, ": " and
// `description`, on the error stream and, where a program has no console
// (Windows), in a message box as well. Implemented by the backend.
void report_start_failure(std::string_view description);

}  // namespace lumid::shell
