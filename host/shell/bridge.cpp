#include "shell/bridge.h"

#include <exception>

#include "shell/origin.h"
#include "shell/url.h"

namespace lumid::shell {
namespace {

// Captures the message channel before the page's scripts run, so that the
// page cannot swap it; the page only ever sees the frozen call function.
constexpr std::string_view kScript = R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.lumid;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var parse = JSON.parse, stringify = JSON.stringify;
  function invoke(cmd, args) {
    var message;
    try {
      message = stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject('command arguments cannot be sent: ' + String(e && e.message));
    }
    return post(message).then(function (text) {
      var reply = parse(text);
      if (reply.ok) return reply.value;
      throw reply.error;
    }, function (e) {
      throw String(e && e.message !== undefined ? e.message : e);
    });
  }
  Object.defineProperty(window, '__LUMID_INVOKE__', {
    value: Object.freeze(invoke), writable: false, enumerable: false, configurable: false
  });
})();
)JS";

std::string failure(std::string text) {
    return nlohmann::json{{"ok", false}, {"error", std::move(text)}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string_view bridge_script() { return kScript; }

std::string answer_call(std::string_view message, std::string_view document_uri,
                        const CommandHandler& handler, AppHandle& app) {
    const auto origin = parse_url(document_uri);
    if (!origin || !is_app_origin(*origin)) {
        return failure("commands are not available to this document");
    }
    const auto call = nlohmann::json::parse(message, nullptr, /*allow_exceptions=*/false);
    if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
        return failure("malformed command call");
    }
    const auto& name = call["cmd"].get_ref<const std::string&>();
    const nlohmann::json args = call.contains("args") ? call["args"] : nlohmann::json::object();
    if (!args.is_object()) return failure("command arguments must be an object");

    std::optional<CommandReply> reply;
    try {
        reply = handler ? handler(name, args, app) : std::nullopt;
    } catch (const std::exception& e) {
        return failure("command " + name + " failed: " + e.what());
    }
    if (!reply) return failure("unknown command: " + name);
    if (!reply->ok) return failure(std::move(reply->error));
    return nlohmann::json{{"ok", true}, {"value", std::move(reply->value)}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace lumid::shell
