// The page's alert, confirm and prompt, drawn with GTK from the shell's
// description of them, instead of WebKit's own dialogs (which are titled with
// the page's address and speak English).
#pragma once

#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace lumid::backend {

// Answers every script dialog of the web view with a modal dialog over
// `parent`, titled `title`, as shell::describe_dialog describes it.
void install_script_dialogs(WebKitWebView* web_view, GtkWindow* parent, const std::string& title);

}  // namespace lumid::backend
