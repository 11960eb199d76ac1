/*
 * Builds the toolkit-independent description of a page dialog: the kind picks the message, buttons
 * and entry field, and question_of supplies the accessible name from the final message.
 */
#include "shell/script_dialog.h"

#include <algorithm>

namespace lumid::shell {

std::string_view question_of(std::string_view message) {
    constexpr std::string_view kArabicQuestionMark = "\u061F";
    std::size_t end = message.size();
    for (const std::string_view mark : {kArabicQuestionMark, std::string_view("?")}) {
        const std::size_t at = message.find(mark);
        // The mark's byte size is added so that the two-byte Arabic mark stays whole; std::min
        // keeps the earlier end, so "A? B؟" yields "A?".
        if (at != std::string_view::npos) end = std::min(end, at + mark.size());
    }
    return message.substr(0, end);
}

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
    // Index 0 is Close or Cancel, neither of which accepts.
    dialog.default_button = 0;
    if (kind == DialogKind::prompt) {
        dialog.has_entry = true;
        dialog.entry_text = default_text;
    }
    // Uses dialog.message, since leave_page has replaced the caller's text.
    dialog.accessible_name = question_of(dialog.message);
    dialog.accessible_description = dialog.message;
    return dialog;
}

}  // namespace lumid::shell
