#include "shell/script_dialog.h"

namespace lumid::shell {

DialogDescription describe_dialog(DialogKind kind, std::string_view title, std::string_view message,
                                  std::string_view default_text) {
    DialogDescription dialog;
    dialog.title = title;
    dialog.message = kind == DialogKind::leave_page ? kDialogLeavePage : message;
    if (kind == DialogKind::alert) {
        // An alert has nothing to decline: its one button closes it, Escape as well.
        dialog.buttons = {{std::string(kDialogClose), false}};
    } else {
        dialog.buttons = {{std::string(kDialogCancel), false}, {std::string(kDialogConfirm), true}};
    }
    dialog.default_button = 0;
    if (kind == DialogKind::prompt) {
        dialog.has_entry = true;
        dialog.entry_text = default_text;
    }
    return dialog;
}

}  // namespace lumid::shell
