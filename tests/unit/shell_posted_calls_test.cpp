// Calls posted with their own id (the WebView2 bridge): the id comes back with
// the answer, the origin rule and texts are the bridge's, and a message whose
// id is unusable is not answered at all.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/app_handle.h"
#include "shell/origin.h"
#include "shell/posted_calls.h"
#include "shell_test_handlers.h"

namespace {

using nlohmann::json;

using lumid::test::NoPlatform;

// Every use gets its own NoPlatform app, so no case can affect the next. The reply is parsed back
// so that comparisons do not depend on key order or spacing. A nullopt means that no reply was
// produced, which differs from a reply reporting an error.
std::optional<json> posted(const json& message, const std::string& uri = lumid::shell::asset_url("/index.html")) {
    NoPlatform app;
    const auto reply = lumid::shell::answer_posted_call(message.dump(), uri, lumid::test::test_handler, app);
    if (!reply) return std::nullopt;
    return json::parse(*reply);
}

TEST(PostedCalls, AnswersCarryTheCallsIdAndTheBridgesEnvelope) {
    EXPECT_EQ(posted({{"id", 7}, {"cmd", "echo"}, {"args", {{"a", "ب"}}}}),
              json({{"id", 7}, {"ok", true}, {"value", {{"a", "ب"}}}}));
    EXPECT_EQ(posted({{"id", 8}, {"cmd", "fail"}, {"args", json::object()}}),
              json({{"id", 8}, {"ok", false}, {"error", "اسم الملف فارغ"}}));
    // test_handler returns nullopt for a name it does not know; the caller sees that as this error
    // text, not as silence.
    EXPECT_EQ(posted({{"id", 9}, {"cmd", "nope"}}), json({{"id", 9}, {"ok", false}, {"error", "unknown command: nope"}}));
    // 2^53 - 1, the top of JavaScript's safe integer range, must come back exactly. 2^53 is among
    // the unusable ids below.
    EXPECT_EQ(posted({{"id", 9007199254740991ull}, {"cmd", "echo"}})->at("id"), 9007199254740991ull);
}

TEST(PostedCalls, OnlyThePagesOwnOriginGetsItsCommandsRun) {
    for (const char* uri : {"https://example.com/", "http://localhost:1420/", "about:blank", ""}) {
        EXPECT_EQ(posted({{"id", 1}, {"cmd", "echo"}}, uri),
                  json({{"id", 1}, {"ok", false}, {"error", "commands are not available to this document"}}))
            << uri;
    }
}

TEST(PostedCalls, MessagesWithoutAUsableIdAreNotAnswered) {
    // Zero, negative, fractional and string ids are refused; the last two messages are not objects
    // and so carry no id.
    const json unusable[] = {json::object(), json({{"id", 0}}), json({{"id", -1}}), json({{"id", 1.5}}),
                             json({{"id", "1"}}), json({{"id", 9007199254740992ull}}), json::array({1}), json("x")};
    for (const auto& message : unusable) {
        EXPECT_EQ(posted(message), std::nullopt) << message.dump();
    }
    NoPlatform app;
    // Cut-off JSON goes in as raw text, because posted() can only send what dump() writes.
    EXPECT_EQ(lumid::shell::answer_posted_call("{\"id\":1,", lumid::shell::asset_url("/"), lumid::test::test_handler, app),
              std::nullopt);
}

}  // namespace
