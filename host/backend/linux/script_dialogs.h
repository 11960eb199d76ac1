// The page's alert, confirm and prompt, shown in dialogs of the application's
// own instead of WebKit's (which is titled with the page's address and speaks English).
#pragma once

#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace lumid::backend {

// Answers every script dialog of the web view with a modal dialog over
// `parent`, titled `title`: Arabic, right to left, "إلغاء" the default button,
// Escape and closing the dialog both cancel.
void install_script_dialogs(WebKitWebView* web_view, GtkWindow* parent, const std::string& title);

}  // namespace lumid::backend
