#include "backend/linux/script_dialogs.h"

#include "shell/script_dialog.h"

namespace lumid::backend {
namespace {

struct DialogTarget {
    GtkWindow* parent;
    std::string title;
};

// One open dialog and the page's request it answers.
struct PendingDialog {
    WebKitScriptDialog* request;
    GtkWidget* entry = nullptr;  // prompt only
    bool answered = false;
};

// Buttons that accept answer OK, which nothing else (Escape, the close button) gives.
gint response_of(const shell::DialogButton& button) { return button.accepts ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL; }

shell::DialogKind kind_of(WebKitScriptDialogType type) {
    switch (type) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: return shell::DialogKind::confirm;
    case WEBKIT_SCRIPT_DIALOG_PROMPT: return shell::DialogKind::prompt;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: return shell::DialogKind::leave_page;
    default: return shell::DialogKind::alert;
    }
}

// GTK sets the direction widget by widget; the dialog and everything in it read right to left.
void set_right_to_left(GtkWidget* widget, gpointer) {
    gtk_widget_set_direction(widget, GTK_TEXT_DIR_RTL);
    if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), set_right_to_left, nullptr);
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<PendingDialog*>(data);
    const bool accepted = response == GTK_RESPONSE_OK;
    switch (webkit_script_dialog_get_dialog_type(pending->request)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(pending->request, accepted);
        break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        // Without a text the prompt answers null, as a cancelled one must.
        if (accepted) webkit_script_dialog_prompt_set_text(pending->request, gtk_entry_get_text(GTK_ENTRY(pending->entry)));
        break;
    default:
        break;
    }
    pending->answered = true;
    webkit_script_dialog_close(pending->request);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Also reached when the window goes away with the dialog still open: the page
// then gets the cancelled answer.
void on_destroy(GtkWidget*, gpointer data) {
    auto* pending = static_cast<PendingDialog*>(data);
    if (!pending->answered) webkit_script_dialog_close(pending->request);
    webkit_script_dialog_unref(pending->request);
    delete pending;
}

void on_entry_activate(GtkEntry*, gpointer dialog) {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* request, gpointer data) {
    const auto& target = *static_cast<DialogTarget*>(data);
    const shell::DialogDescription description =
        shell::describe_dialog(kind_of(webkit_script_dialog_get_dialog_type(request)), target.title,
                               webkit_script_dialog_get_message(request),
                               webkit_script_dialog_get_dialog_type(request) == WEBKIT_SCRIPT_DIALOG_PROMPT
                                   ? webkit_script_dialog_prompt_get_default_text(request)
                                   : "");

    GtkWidget* dialog = gtk_dialog_new();
    GtkWindow* window = GTK_WINDOW(dialog);
    gtk_window_set_title(window, description.title.c_str());
    gtk_window_set_transient_for(window, target.parent);
    gtk_window_set_modal(window, TRUE);
    gtk_window_set_destroy_with_parent(window, TRUE);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);

    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_box_set_spacing(GTK_BOX(content), 12);
    gtk_container_set_border_width(GTK_CONTAINER(content), 18);
    GtkWidget* message = gtk_label_new(description.message.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(message), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(message), 48);
    gtk_label_set_xalign(GTK_LABEL(message), 0.0f);  // the start, on the right
    gtk_box_pack_start(GTK_BOX(content), message, FALSE, FALSE, 0);

    auto* pending = new PendingDialog{webkit_script_dialog_ref(request)};
    if (description.has_entry) {
        pending->entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(pending->entry), description.entry_text.c_str());
        gtk_box_pack_start(GTK_BOX(content), pending->entry, FALSE, FALSE, 0);
        // Enter in the field takes what was typed; elsewhere Enter answers the default button.
        g_signal_connect(pending->entry, "activate", G_CALLBACK(on_entry_activate), dialog);
    }

    GtkWidget* default_button = nullptr;
    for (std::size_t i = 0; i < description.buttons.size(); ++i) {
        const auto& button = description.buttons[i];
        GtkWidget* widget = gtk_dialog_add_button(GTK_DIALOG(dialog), button.label.c_str(), response_of(button));
        if (i == description.default_button) default_button = widget;
    }
    gtk_widget_set_can_default(default_button, TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), response_of(description.buttons[description.default_button]));

    // Escape ("close") and the window's close button answer with a response
    // other than OK, which declines.
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    g_signal_connect(dialog, "destroy", G_CALLBACK(on_destroy), pending);

    // Named by its question, not by the title bar's product name.
    AtkObject* accessible = gtk_widget_get_accessible(dialog);
    atk_object_set_name(accessible, description.accessible_name.c_str());
    atk_object_set_description(accessible, description.accessible_description.c_str());

    set_right_to_left(dialog, nullptr);
    gtk_widget_show_all(dialog);
    gtk_window_present(window);
    gtk_widget_grab_focus(pending->entry ? pending->entry : default_button);
    return TRUE;
}

}  // namespace

void install_script_dialogs(WebKitWebView* web_view, GtkWindow* parent, const std::string& title) {
    // Lives as long as the web view, which lives as long as the process.
    auto* target = new DialogTarget{parent, title};
    g_signal_connect_data(
        web_view, "script-dialog", G_CALLBACK(on_script_dialog), target,
        [](gpointer data, GClosure*) { delete static_cast<DialogTarget*>(data); }, GConnectFlags{});
}

}  // namespace lumid::backend
