// The page's call function on WebKit: posts to the script message handler
// "lumid", whose reply resolves the call. Each message starts with the sender
// key the host gives this script alone (LUMID_SENDER_KEY, script_bridge.cpp).
#include "shell/bridge.h"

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
    return post(LUMID_SENDER_KEY + message).then(function (text) {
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

}  // namespace

std::string_view bridge_script() { return kScript; }

}  // namespace lumid::shell
