/*
 * Puts each navigation or new-window request that WebKit reports before the shell's plug-in check,
 * and drops the decision when the check says no.
 */
#include "backend/linux/navigation_policy.h"

#include "shell/navigation.h"

namespace lumid::backend {
namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer user_data) {
    // Tested before the cast below, because a response decision is of another class and carries no
    // navigation action.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const auto& policy = *static_cast<const NavigationPolicy*>(user_data);
    // FALSE leaves the decision to WebKit's usual handling, while TRUE marks it as settled here. A
    // missing URI is judged as an empty address.
    if (shell::navigation_allowed(*policy.plugins, policy.webview, uri ? uri : "")) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace

void install_navigation_policy(WebKitWebView* web_view, const NavigationPolicy& policy) {
    g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_policy), const_cast<NavigationPolicy*>(&policy));
}

}  // namespace lumid::backend
