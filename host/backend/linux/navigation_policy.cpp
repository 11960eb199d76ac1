#include "backend/linux/navigation_policy.h"

#include "shell/url.h"

namespace lumid::backend {
namespace {

bool allowed(const NavigationPolicy& policy, const char* uri) {
    const auto url = shell::parse_url(uri ? uri : "");
    if (!url) return false;
    for (const auto& plugin : *policy.plugins) {
        if (plugin.on_navigation && !plugin.on_navigation(policy.webview, *url)) return false;
    }
    return true;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer user_data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (allowed(*static_cast<const NavigationPolicy*>(user_data), uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace

void install_navigation_policy(WebKitWebView* web_view, const NavigationPolicy& policy) {
    g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_policy), const_cast<NavigationPolicy*>(&policy));
}

}  // namespace lumid::backend
