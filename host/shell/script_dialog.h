// The page's alert, confirm and prompt (and a before-leaving question), as the
// application shows them on every platform: described here once, drawn by
// each backend with its own toolkit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lumid::shell {

enum class DialogKind { alert, confirm, prompt, leave_page };

struct DialogButton {
    std::string label;
    bool accepts = false;  // true: the page gets "yes" (confirm) or the typed text (prompt)
};

// One dialog: Arabic, right to left, titled with the product name. Escape and
// the dialog's own close button answer like the default button, which never
// accepts: a dialog dismissed without a choice declines.
struct DialogDescription {
    std::string title;
    std::string message;
    std::vector<DialogButton> buttons;  // in reading order, from the right
    std::size_t default_button = 0;     // index into buttons: the cancelling one
    bool has_entry = false;             // prompt: a text field holding entry_text
    std::string entry_text;
    // What assistive technology calls the dialog: the question it asks (the
    // message up to its first question mark, or all of it), not the product's
    // name in its title bar; the message as a whole is its description.
    std::string accessible_name;
    std::string accessible_description;
};

inline constexpr std::string_view kDialogCancel = "إلغاء";
inline constexpr std::string_view kDialogConfirm = "موافق";
inline constexpr std::string_view kDialogClose = "حسناً";
// WebKit's and WebView2's own question before leaving a page is English; the
// page registers no such handler, but should one ever ask, it asks in Arabic.
inline constexpr std::string_view kDialogLeavePage = "هل تريد مغادرة الصفحة؟";

// The dialog for a request of `kind` with the page's `message` (and, for a
// prompt, its default text), titled `title`.
DialogDescription describe_dialog(DialogKind kind, std::string_view title, std::string_view message,
                                  std::string_view default_text = {});

// The question a message asks: up to and including its first question mark
// (Arabic or Latin), or the whole message when it has none.
std::string_view question_of(std::string_view message);

}  // namespace lumid::shell
