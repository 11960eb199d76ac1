#include "backend/linux/downloads_policy.h"

namespace lumid::backend {
namespace {

// Should WebKit still ask for a destination, the answer is "handled" with none set.
gboolean on_decide_destination(WebKitDownload* download, gchar*, gpointer) {
    webkit_download_cancel(download);
    return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    webkit_download_cancel(download);
}

}  // namespace

void refuse_downloads(WebKitWebContext* web_context) {
    g_signal_connect(web_context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace lumid::backend
