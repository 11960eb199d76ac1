#include "backend/linux/drop_policy.h"

#include <gtk/gtk.h>

namespace lumid::backend {

void refuse_drops(WebKitWebView* web_view) {
    // WebKit declares the view a drop site once, when it is built; without that
    // declaration GTK offers it nothing to drop, and a drag over it ends refused.
    gtk_drag_dest_unset(GTK_WIDGET(web_view));
}

}  // namespace lumid::backend
