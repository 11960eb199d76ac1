// Closing the window without losing the last change: before the window goes,
// the page is asked to finish its pending save, and the host waits for it,
// never longer than a fixed bound.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace lumid::backend {

// How long a close request waits for the page's save at most; a page that is
// stuck or gone never keeps the window open longer than this.
inline constexpr guint kCloseFlushBoundMs = 2000;

// Handles the window's close request (the title bar's close button, Alt+F4)
// and the web view's own close request (window.close(), the end of an
// automation session): the page's save runs first, then the window is
// destroyed. Lives as long as `window`.
void install_close_flush(GtkWidget* window, WebKitWebView* web_view);

}  // namespace lumid::backend
