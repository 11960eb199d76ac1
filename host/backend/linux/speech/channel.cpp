/*
 * Carries JSON speech requests from the page to the speech service, and the service's events back
 * as JSON arrays. A message passes the origin and key checks, is parsed, and is dispatched on its
 * `op`; events arrive through the listener and collect in one list. That list and a single held
 * reply are the shared state: an event arriving while a reply is held goes out on it at once,
 * otherwise it waits for the next request. Committing a new document resets both.
 */
#include "backend/linux/speech/channel.h"

#include "backend/linux/script_bridge.h"
#include "backend/linux/speech/page_script.h"
#include "shell/origin.h"
#include "shell/url.h"

#include <algorithm>

namespace lumid::backend::speech {
namespace {

// The longest text the page may hand over: 32,767 UTF-16 units, which take
// at most three UTF-8 bytes each.
constexpr std::size_t kMaxTextBytes = 3 * 32767;

void reply_with(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

// A missing key or a value of another type gives the fallback, so the string "2" counts as absent.
// Asking the JSON library for a number without this test would throw inside a GLib callback.
double number_or(const nlohmann::json& request, const char* key, double fallback) {
    const auto found = request.find(key);
    return found != request.end() && found->is_number() ? found->get<double>() : fallback;
}

std::string text_or_empty(const nlohmann::json& request, const char* key) {
    const auto found = request.find(key);
    return found != request.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The voice asked for when the helper listed it, else empty: the default
// Arabic voice. Nothing else the page sends reaches the helper as a voice.
std::string listed_voice_or_default(const std::vector<Voice>& voices, const std::string& wanted) {
    const bool listed = std::any_of(voices.begin(), voices.end(),
                                    [&](const Voice& voice) { return voice.identifier == wanted; });
    return listed ? wanted : std::string();
}

}  // namespace

// Takes its own references to the view and its content manager, so that both still exist when the
// destructor disconnects from them. The handlers and the listener hold a bare `this`, so the
// destructor must undo all three.
SpeechChannel::SpeechChannel(WebKitWebView* web_view, SpeechService& service, std::string sender_key)
    : web_view_(WEBKIT_WEB_VIEW(g_object_ref(web_view))),
      manager_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(webkit_web_view_get_user_content_manager(web_view)))),
      service_(service),
      sender_key_(std::move(sender_key)) {
    const std::string channel(kSpeechChannel);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager_, channel.c_str(), nullptr);
    // The detail after `::` limits the handler to this channel, since the same manager also
    // carries the command bridge's messages.
    const std::string signal = "script-message-with-reply-received::" + channel;
    message_handler_ = g_signal_connect(manager_, signal.c_str(), G_CALLBACK(on_message), this);
    load_handler_ = g_signal_connect(web_view_, "load-changed", G_CALLBACK(on_load_changed), this);
    service_.set_listener([this](const SpeechEvent& event) { queue(event); });
}

SpeechChannel::~SpeechChannel() {
    // The listener goes first, so that nothing the cancel reports is queued on an object being
    // torn down.
    service_.set_listener(nullptr);
    service_.cancel(false);
    drop_waiting();
    g_signal_handler_disconnect(manager_, message_handler_);
    g_signal_handler_disconnect(web_view_, load_handler_);
    g_object_unref(manager_);
    g_object_unref(web_view_);
}

gboolean SpeechChannel::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                   gpointer self) {
    auto& channel = *static_cast<SpeechChannel*>(self);
    // Read again for each message, because the view may have moved to another document since the
    // channel was set up.
    const char* uri = webkit_web_view_get_uri(channel.web_view_);
    const auto origin = shell::parse_url(uri ? uri : "");
    char* text = jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr;
    // Only the page's top frame holds the sender key: any other frame is refused.
    const auto body = message_from_page(text ? text : "", channel.sender_key_);
    if (!origin || !shell::is_app_origin(*origin) || !body) {
        g_free(text);
        webkit_script_message_reply_return_error_message(reply, "speech is not available to this document");
        return TRUE;
    }
    // The body is a view into `text`, so the text is freed only after parsing. Bad JSON gives a
    // discarded value instead of an exception, and the object test below refuses it.
    const auto request = nlohmann::json::parse(*body, nullptr, /*allow_exceptions=*/false);
    g_free(text);
    if (!request.is_object()) {
        webkit_script_message_reply_return_error_message(reply, "malformed speech request");
        return TRUE;
    }
    JSCContext* context = jsc_value_get_context(message);
    // No answer means the request is now held with references of its own. TRUE is still right
    // then, as the reply is sent later.
    if (const auto answer = channel.handle(request, reply, context)) reply_with(reply, context, *answer);
    return TRUE;
}

// Acts on the request first, then settles who gets the events. For example, if an `events` request
// is held and a `speak` comes in with too long a text, the error goes out on the held request and
// the `speak` is held in its place.
std::optional<std::string> SpeechChannel::handle(const nlohmann::json& request, WebKitScriptMessageReply* reply,
                                                 JSCContext* context) {
    const std::string op = text_or_empty(request, "op");
    if (op == "speak") {
        if (!speak(request)) return "[]";
    } else if (op == "cancel") {
        service_.cancel(true);
    } else if (op == "pause") {
        service_.pause();
    } else if (op == "resume") {
        service_.resume();
    } else if (op != "events") {
        // An unknown or missing `op` returns here, leaving the held request and the queued events
        // as they were.
        return "[]";
    }
    // A held request takes the events first: the page reads its answers in
    // the order they were sent.
    if (waiting_ && !events_.empty()) answer_waiting();
    if (op == "speak" || op == "events") {
        drop_waiting();  // one held at a time: an older one is answered empty
        if (!events_.empty()) return take_events();
        // Both references are needed to answer after this callback has returned: the reply to send
        // on, and the context to create the string in. answer_waiting or drop_waiting releases
        // them.
        waiting_ = webkit_script_message_reply_ref(reply);
        waiting_context_ = JSC_CONTEXT(g_object_ref(context));
        return std::nullopt;
    }
    return take_events();
}

bool SpeechChannel::speak(const nlohmann::json& request) {
    const double id = number_or(request, "id", 0);
    Utterance utterance;
    // The range is tested before the cast, since converting a double that does not fit is
    // undefined. Fractions are cut off: 7.9 becomes 7, while 0.5 and 4294967296 both become 0,
    // which marks the id as unusable.
    utterance.id = id >= 1 && id <= 4294967295.0 ? static_cast<std::uint32_t>(id) : 0;
    utterance.text = text_or_empty(request, "text");
    utterance.voice = listed_voice_or_default(service_.voices(), text_or_empty(request, "voice"));
    utterance.rate = number_or(request, "rate", 1);
    utterance.pitch = number_or(request, "pitch", 1);
    utterance.volume = number_or(request, "volume", 1);
    if (utterance.id == 0) return false;  // nothing would ever answer it
    // Counts UTF-8 bytes: 98,301 pass and 98,302 are refused. The refusal travels as an ordinary
    // event with the utterance's id, so the function still returns true and the request is handled
    // like any other `speak`.
    if (utterance.text.size() > kMaxTextBytes) {
        SpeechEvent refused;
        refused.id = utterance.id;
        refused.type = "error";
        refused.error = "text-too-long";
        queue(refused);
    } else {
        service_.speak(utterance);
    }
    return true;
}

// Leaves out an empty name or error, and adds the character range to boundary events only. With a
// request held, the event leaves at once in a list of its own; without one, it stays in order
// behind the earlier events.
void SpeechChannel::queue(const SpeechEvent& event) {
    nlohmann::json item = {{"id", event.id}, {"type", event.type}};
    if (!event.name.empty()) item["name"] = event.name;
    if (!event.error.empty()) item["error"] = event.error;
    if (event.type == "boundary") {
        item["charIndex"] = event.char_index;
        item["charLength"] = event.char_length;
    }
    item["elapsed"] = event.elapsed;
    events_.push_back(std::move(item));
    if (waiting_) answer_waiting();
}

std::string SpeechChannel::take_events() {
    if (events_.empty()) return "[]";
    // The replace handler swaps invalid UTF-8 for the replacement character, where the default
    // would throw.
    std::string text = events_.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    events_ = nlohmann::json::array();
    return text;
}

// Needs a held request, so callers test `waiting_` first. Clearing both pointers after the release
// keeps a reply from being answered or released twice.
void SpeechChannel::answer_waiting() {
    reply_with(waiting_, waiting_context_, take_events());
    webkit_script_message_reply_unref(waiting_);
    g_object_unref(waiting_context_);
    waiting_ = nullptr;
    waiting_context_ = nullptr;
}

// Answers with an empty list, so that the page's call does not stay pending, and leaves queued
// events alone. Does nothing when no request is held.
void SpeechChannel::drop_waiting() {
    if (!waiting_) return;
    reply_with(waiting_, waiting_context_, "[]");
    webkit_script_message_reply_unref(waiting_);
    g_object_unref(waiting_context_);
    waiting_ = nullptr;
    waiting_context_ = nullptr;
}

// A new document starts with nothing read aloud and nothing owed to the last.
void SpeechChannel::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto& channel = *static_cast<SpeechChannel*>(self);
    // The list is emptied last, so an event queued during the two calls before it cannot reach the
    // new document.
    channel.service_.cancel(false);
    channel.drop_waiting();
    channel.events_ = nlohmann::json::array();
}

}  // namespace lumid::backend::speech
