// The GTK/WebKit primitives of the shell's window sequences (close-time save,
// recovery of a page whose process died), and the window's events that start
// them.
#pragma once

#include <string>
#include <utility>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/page_window.h"

namespace lumid::backend {

class GtkWindowPrimitives final : public shell::WindowPrimitives {
public:
    // `page_url` is the page's start address, loaded again after its process died.
    GtkWindowPrimitives(GtkWidget* window, WebKitWebView* web_view, std::string page_url)
        : window_(window), web_view_(web_view), page_url_(std::move(page_url)) {}

    void run_page_function(std::string_view body, std::function<void()> settled) override;
    void start_timer(std::chrono::milliseconds delay, std::function<void()> fired) override;
    void destroy_window() override;
    void reload_page() override;
    void fail(std::string_view description) override;

private:
    GtkWidget* window_;
    WebKitWebView* web_view_;
    std::string page_url_;
};

// Sends the window's close request (title bar, Alt+F4), the web view's own
// (window.close(), the end of an automation session) and the death of the
// page's process to `page`, which must outlive the window.
void connect_page_window(GtkWidget* window, WebKitWebView* web_view, shell::PageWindow& page);

}  // namespace lumid::backend
