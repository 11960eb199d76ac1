// The WebView2 primitives of the shell's window sequences (close-time save,
// recovery of a page whose process died) and the page's dialogs drawn as
// Win32 task dialogs from the shell's description of them.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <string>

#include "shell/page_window.h"

namespace lumid::backend {

class WebViewPrimitives final : public shell::WindowPrimitives {
public:
    // `page_url` is the page's start address, loaded again after its process died.
    WebViewPrimitives(HWND hwnd, std::string page_url) : hwnd_(hwnd), page_url_(std::move(page_url)) {}
    // The webview, once it exists; until then the page has nothing to save.
    void attach(ICoreWebView2* webview) { webview_ = webview; }

    void run_page_function(std::string_view body, std::function<void()> settled) override;
    void start_timer(std::chrono::milliseconds delay, std::function<void()> fired) override;
    void destroy_window() override;
    void reload_page() override;
    void fail(std::string_view description) override;

private:
    HWND hwnd_;
    std::string page_url_;
    ICoreWebView2* webview_ = nullptr;  // owned by the window's controller
};

// Sends the death of the page's process to `page`, and draws the page's
// alert, confirm and prompt over `hwnd`, titled `title`. The webview's own
// dialogs must be turned off in its settings.
void install_page_hooks(ICoreWebView2* webview, HWND hwnd, const std::string& title, shell::PageWindow& page);

}  // namespace lumid::backend
