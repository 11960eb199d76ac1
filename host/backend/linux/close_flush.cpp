#include "backend/linux/close_flush.h"

namespace lumid::backend {
namespace {

// Runs in the page: the page's flush function resolves once its pending save
// has been answered by the host. A page without one has nothing pending.
constexpr const char* kFlushScript =
    "if (typeof window.__LUMID_FLUSH__ === 'function') await window.__LUMID_FLUSH__();\n"
    "return true;";

// One close in progress per window. Whichever comes first, the page's answer
// or the bound, destroys the window; the other is then cancelled.
struct CloseFlush {
    GtkWidget* window = nullptr;
    WebKitWebView* web_view = nullptr;
    bool closing = false;
    guint bound_source = 0;
    GCancellable* cancellable = nullptr;
};

// Stops whichever of the two is still waiting.
void stop_waiting(CloseFlush& flush) {
    if (flush.bound_source != 0) {
        g_source_remove(flush.bound_source);
        flush.bound_source = 0;
    }
    if (flush.cancellable) {
        g_cancellable_cancel(flush.cancellable);
        g_clear_object(&flush.cancellable);
    }
}

void finish(CloseFlush& flush) {
    stop_waiting(flush);
    gtk_widget_destroy(flush.window);  // frees `flush` through the destroy handler
}

void on_page_flushed(GObject* source, GAsyncResult* result, gpointer user_data) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value) g_object_unref(value);
    const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    // A failed script (the page gone, its flush rejected) closes at once, like a finished one.
    if (error) g_error_free(error);
    if (cancelled) return;  // the bound came first and the window is already gone
    finish(*static_cast<CloseFlush*>(user_data));
}

gboolean on_bound_reached(gpointer user_data) {
    auto& flush = *static_cast<CloseFlush*>(user_data);
    flush.bound_source = 0;
    finish(flush);
    return G_SOURCE_REMOVE;
}

void request_close(CloseFlush& flush) {
    if (flush.closing) return;  // a second request waits for the first
    flush.closing = true;
    flush.cancellable = g_cancellable_new();
    flush.bound_source = g_timeout_add(kCloseFlushBoundMs, on_bound_reached, &flush);
    webkit_web_view_call_async_javascript_function(flush.web_view, kFlushScript, -1, nullptr, nullptr, nullptr,
                                                   flush.cancellable, on_page_flushed, &flush);
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer user_data) {
    request_close(*static_cast<CloseFlush*>(user_data));
    return TRUE;  // the window stays until the page has saved
}

void on_web_view_close(WebKitWebView*, gpointer user_data) {
    request_close(*static_cast<CloseFlush*>(user_data));
}

void on_window_destroyed(GtkWidget*, gpointer user_data) {
    auto* flush = static_cast<CloseFlush*>(user_data);
    stop_waiting(*flush);
    delete flush;
}

}  // namespace

void install_close_flush(GtkWidget* window, WebKitWebView* web_view) {
    auto* flush = new CloseFlush{window, web_view};
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), flush);
    g_signal_connect(web_view, "close", G_CALLBACK(on_web_view_close), flush);
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), flush);
}

}  // namespace lumid::backend
