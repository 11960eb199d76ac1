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

// The status the process ends with when the application cannot start or
// cannot go on, the same on every platform.
inline constexpr int kStartFailureStatus = 1;

// Tells that the application cannot start: the start failure text, ": " and
// `description`, on the error stream and, where the display allows, in a
// message box as well (the Windows program has no console). Implemented by
// the backend; returns once the box is dismissed.
void report_start_failure(std::string_view description);

// Reports the failure as report_start_failure does, then ends the process
// with kStartFailureStatus: for a failure once the event loop runs.
[[noreturn]] void fail_after_start(std::string_view description);

}  // namespace lumid::shell
