/*
 * Switches on automation for the web context and answers a session in two steps: when it starts,
 * it is told the program's name and version, and its later request for a web view gets the
 * existing one. One heap-allocated target carries the needed pointers through both signals.
 */
#include "backend/linux/automation.h"

#include <cstdio>

namespace lumid::backend {
namespace {

struct AutomationTarget {
    WebKitWebView* web_view;
    // Borrowed, not copied: its strings are read when a session starts, so it must still exist
    // then.
    const shell::Identity* identity;
};

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer user_data) {
    return static_cast<AutomationTarget*>(user_data)->web_view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer user_data) {
    const auto& target = *static_cast<AutomationTarget*>(user_data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, target.identity->identifier.c_str());
    unsigned major = 0, minor = 0, micro = 0;
    // Parts that do not parse stay 0: "1.4" gives 1.4.0, and the suffix of "1.4.2-beta" is
    // ignored.
    std::sscanf(target.identity->version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                        static_cast<guint64>(micro));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), user_data);
}

}  // namespace

void allow_automation(WebKitWebContext* web_context, WebKitWebView* web_view, const shell::Identity& identity) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    // Lives as long as the process: the session may start at any time.
    auto* target = new AutomationTarget{web_view, &identity};
    g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), target);
}

}  // namespace lumid::backend
