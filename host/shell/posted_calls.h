// Calls that travel as posted messages (webviews whose message channel has no
// reply of its own, such as WebView2's web messages). Each call carries an id
// that its answer repeats, so the injected script can settle the right promise.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/command.h"

namespace lumid::shell {

// Answers `message` = {"id": n, "cmd": name, "args": {...}} from the document
// at `document_uri` with {"id": n, "ok": true, "value": ...} or
// {"id": n, "ok": false, "error": "text"}; the same origin rule and texts as
// answer_call. A message without a usable id (a whole number from 1 to
// 2^53 - 1) cannot be answered and gives nullopt.
std::optional<std::string> answer_posted_call(std::string_view message, std::string_view document_uri,
                                              const CommandHandler& handler, AppHandle& app);

}  // namespace lumid::shell
