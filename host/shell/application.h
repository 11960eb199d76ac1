// The running application: its window, webview and event loop.
#pragma once

namespace lumid::shell {

class Application {
public:
    virtual ~Application() = default;
    // Runs the event loop on the calling (main) thread until the window is closed.
    virtual void run() = 0;
};

}  // namespace lumid::shell
