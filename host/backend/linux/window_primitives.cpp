#include "backend/linux/window_primitives.h"

#include <string>
#include <utility>

#include "shell/application.h"

namespace lumid::backend {
namespace {

using Callback = std::function<void()>;

void delete_callback(gpointer data) { delete static_cast<Callback*>(data); }

// The page's answer, or its failure (the page gone, its function rejected):
// either way the sequence goes on, and the sequence ignores a late answer. A
// call still pending when the window goes is never answered: nothing to cancel.
void on_function_settled(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    auto* settled = static_cast<Callback*>(data);
    (*settled)();
    delete settled;
}

gboolean on_timer(gpointer data) {
    (*static_cast<Callback*>(data))();
    return G_SOURCE_REMOVE;
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer page) {
    static_cast<shell::PageWindow*>(page)->close_requested();
    return TRUE;  // the window stays until the page has saved
}

void on_web_view_close(WebKitWebView*, gpointer page) { static_cast<shell::PageWindow*>(page)->close_requested(); }

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer page) {
    // Only the program itself ends the process on purpose, and it never does.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    static_cast<shell::PageWindow*>(page)->page_died();
}

}  // namespace

void GtkWindowPrimitives::run_page_function(std::string_view body, std::function<void()> settled) {
    const std::string script(body);
    webkit_web_view_call_async_javascript_function(web_view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_function_settled, new Callback(std::move(settled)));
}

void GtkWindowPrimitives::start_timer(std::chrono::milliseconds delay, std::function<void()> fired) {
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), on_timer, new Callback(std::move(fired)),
                       delete_callback);
}

void GtkWindowPrimitives::destroy_window() { gtk_widget_destroy(window_); }

// The start address, not a reload: a process that died before the page's
// first document committed leaves nothing to reload.
void GtkWindowPrimitives::reload_page() { webkit_web_view_load_uri(web_view_, page_url_.c_str()); }

void GtkWindowPrimitives::fail(std::string_view description) { shell::fail_after_start(description); }

void connect_page_window(GtkWidget* window, WebKitWebView* web_view, shell::PageWindow& page) {
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), &page);
    g_signal_connect(web_view, "close", G_CALLBACK(on_web_view_close), &page);
    g_signal_connect(web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &page);
}

}  // namespace lumid::backend
