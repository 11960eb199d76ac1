// The page's speech requests and the host's speech events, over a script
// message channel of their own. Every answer is the list of events due so
// far; `cancel`, `pause` and `resume` are answered at once, `speak` and
// `events` are held until there are events, so that they reach the page as
// they happen and a reading started and stopped costs two messages. Like the
// command bridge, only documents of the page's own origin are served.
#pragma once

#include <string>

#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "backend/linux/speech/service.h"

namespace lumid::backend::speech {

class SpeechChannel {
public:
    // Registers the channel on the web view's content manager; call before
    // the web view loads its page.
    // Only messages that start with `sender_key` are served (message_from_page).
    SpeechChannel(WebKitWebView* web_view, SpeechService& service, std::string sender_key);
    ~SpeechChannel();

    SpeechChannel(const SpeechChannel&) = delete;
    SpeechChannel& operator=(const SpeechChannel&) = delete;

private:
    static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);

    // The answer to one request, or nothing when it is held for later.
    std::optional<std::string> handle(const nlohmann::json& request, WebKitScriptMessageReply* reply,
                                      JSCContext* context);
    // Starts the reading asked for; false when the request names none.
    bool speak(const nlohmann::json& request);
    void queue(const SpeechEvent& event);
    // The events due, as the page reads them, and none due afterwards.
    std::string take_events();
    void answer_waiting();
    void drop_waiting();

    WebKitWebView* web_view_;
    WebKitUserContentManager* manager_;
    SpeechService& service_;
    std::string sender_key_;
    WebKitScriptMessageReply* waiting_ = nullptr;
    JSCContext* waiting_context_ = nullptr;
    nlohmann::json events_ = nlohmann::json::array();
    gulong message_handler_ = 0;
    gulong load_handler_ = 0;
};

}  // namespace lumid::backend::speech
