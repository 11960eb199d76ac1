// A start failure on Linux goes to the error stream, where the desktop shows
// the program's output to whoever started it from a terminal; once a display
// is open, a message box says it as well.
#include <cstdio>
#include <string>

#include <gtk/gtk.h>

#include "shell/application.h"
#include "shell/script_dialog.h"

namespace lumid::shell {

void report_start_failure(std::string_view description) {
    const std::string text = std::string(kStartFailure) + ": " + std::string(description);
    std::fputs((text + "\n").c_str(), stderr);
    std::fflush(stderr);
    if (gdk_display_get_default() == nullptr) return;
    // The program ends after this box: every widget made from now on reads right to left.
    gtk_widget_set_default_direction(GTK_TEXT_DIR_RTL);
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s",
                                            text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), std::string(kStartFailure).c_str());
    gtk_dialog_add_button(GTK_DIALOG(box), std::string(kDialogClose).c_str(), GTK_RESPONSE_CLOSE);
    gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

}  // namespace lumid::shell
