// The command bridge, platform-free part: the script that gives the page its
// call function, and the answer to one call.
//
// The page calls the host through one frozen global function:
//     window.__LUMID_INVOKE__(command, args) -> Promise
// It resolves with the command's JSON answer, or rejects with the failure text
// itself (a string, not an Error object). The global exists only in documents
// of the page's own origin, before any of the page's scripts run.
#pragma once

#include <string>
#include <string_view>

#include "shell/command.h"

namespace lumid::shell {

// Name of the script message channel between the injected script and the host.
inline constexpr std::string_view kBridgeChannel = "lumid";

// Script to inject at document start into the top frame of the page. Each
// backend has its own, written for its webview's message channel.
std::string_view bridge_script();

// Answers one message from the injected script. `message` is the JSON text
// {"cmd": name, "args": {...}}; `document_uri` is the address of the document
// that sent it. The reply is JSON text: {"ok":true,"value":...} or
// {"ok":false,"error":"text"}, which the injected script turns into a
// resolution or a rejection.
std::string answer_call(std::string_view message, std::string_view document_uri,
                        const CommandHandler& handler, AppHandle& app);

// The same for a message already read (read_call): a discarded value is a
// malformed call.
std::string answer_read_call(const nlohmann::json& call, std::string_view document_uri,
                             const CommandHandler& handler, AppHandle& app);

}  // namespace lumid::shell
