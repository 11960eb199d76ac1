#include "backend/linux/script_bridge.h"

#include "shell/bridge.h"
#include "shell/origin.h"

namespace lumid::backend {
namespace {

// The sender is checked on each call inside answer_call: only a document of
// the page's own origin gets its commands run.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer user_data) {
    auto& bridge = *static_cast<ScriptBridge*>(user_data);
    const char* uri = bridge.web_view ? webkit_web_view_get_uri(bridge.web_view) : nullptr;

    char* text = jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr;
    const std::string answer = shell::answer_call(text ? text : "", uri ? uri : "", *bridge.handler, *bridge.app);
    g_free(text);

    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), answer.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    return TRUE;
}

}  // namespace

WebKitUserContentManager* create_content_manager(const std::vector<std::string>& init_scripts,
                                                 ScriptBridge& bridge) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    const std::string page_pattern = shell::asset_url("/*");
    const char* allow_list[] = {page_pattern.c_str(), nullptr};
    for (const auto& source : init_scripts) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    }
    const std::string channel(shell::kBridgeChannel);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, channel.c_str(), nullptr);
    const std::string signal = "script-message-with-reply-received::" + channel;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), &bridge);
    return manager;
}

}  // namespace lumid::backend
