/*
 * Passes a link to the app's opener only after is_allowed_url accepts it; a refusal or opener
 * error becomes a failure reply.
 */
#include <string>

#include "commands.h"
#include "messages.h"
#include "url_policy.h"
#include "text/utf8.h"

namespace lumid::commands {

shell::CommandReply open_url(std::string_view url, shell::AppHandle& app) {
    if (!is_allowed_url(url)) return shell::CommandReply::failure(std::string(text::kUrlRefused));
    // A value here is the opener's error text; no value means success.
    if (const auto failure = app.opener().open(std::string(url))) {
        return shell::CommandReply::failure(std::string(text::kUrlOpen) + lumid::text::to_valid_utf8(*failure));
    }
    return shell::CommandReply::success(nullptr);
}

}  // namespace lumid::commands
