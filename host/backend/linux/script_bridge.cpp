#include "backend/linux/script_bridge.h"

#include <sys/random.h>

#include <cerrno>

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
    // A message from any other frame is answered as one from a foreign document.
    const auto call = message_from_page(text ? text : "", bridge.sender_key);
    const std::string answer = shell::answer_call(call.value_or(""), call && uri ? uri : "", *bridge.handler, *bridge.app);
    g_free(text);

    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), answer.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    return TRUE;
}

// 128 random bits as hexadecimal, from the kernel; empty if it has none to give.
std::string random_key() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t read = getrandom(bytes + got, sizeof bytes - got, 0);
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) return {};
        got += static_cast<std::size_t>(read);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string key;
    for (const unsigned char byte : bytes) {
        key += kDigits[byte >> 4];
        key += kDigits[byte & 15];
    }
    return key;
}

}  // namespace

std::optional<std::string_view> message_from_page(std::string_view message, std::string_view sender_key) {
    if (sender_key.empty() || message.size() < sender_key.size()) return std::nullopt;
    // Compared in full whatever differs, so that the time taken tells nothing.
    unsigned char differs = 0;
    for (std::size_t i = 0; i < sender_key.size(); ++i) {
        differs = static_cast<unsigned char>(differs | (message[i] ^ sender_key[i]));
    }
    if (differs != 0) return std::nullopt;
    return message.substr(sender_key.size());
}

WebKitUserContentManager* create_content_manager(const std::vector<std::string>& init_scripts,
                                                 ScriptBridge& bridge) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    const std::string page_pattern = shell::asset_url("/*");
    const char* allow_list[] = {page_pattern.c_str(), nullptr};
    // Without a key from the kernel no message is answered (none can match).
    bridge.sender_key = random_key();
    for (const auto& script_text : init_scripts) {
        // The key reaches the scripts as a parameter, never as a global the
        // page's own scripts, or another frame, could read.
        const std::string source =
            "(function (LUMID_SENDER_KEY) {\n" + script_text + "\n})('" + bridge.sender_key + "');";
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
