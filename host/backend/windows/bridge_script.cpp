// The page's call function on WebView2: calls are posted as web messages with
// an id, and the host posts each answer back with the same id.
#include "shell/bridge.h"

namespace lumid::shell {
namespace {

// Runs in every new document; only the page's own origin gets the function.
// The channel is captured before the page's scripts run, so that the page
// cannot swap it; the page only ever sees the frozen call function.
constexpr std::string_view kScript = R"JS((function () {
  'use strict';
  if (location.protocol !== 'http:' || location.host !== 'lumid.localhost') return;
  var webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  var post = webview.postMessage.bind(webview);
  var parse = JSON.parse, stringify = JSON.stringify;
  var pending = Object.create(null);
  var nextId = 1;
  webview.addEventListener('message', function (event) {
    var reply;
    try { reply = parse(event.data); } catch (e) { return; }
    var call = reply && pending[reply.id];
    if (!call) return;
    delete pending[reply.id];
    if (reply.ok) call.resolve(reply.value); else call.reject(reply.error);
  });
  function invoke(cmd, args) {
    var id = nextId++, message;
    try {
      message = stringify({ id: id, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject('command arguments cannot be sent: ' + String(e && e.message));
    }
    return new Promise(function (resolve, reject) {
      pending[id] = { resolve: resolve, reject: reject };
      post(message);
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
