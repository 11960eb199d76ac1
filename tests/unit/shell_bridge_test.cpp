// The command bridge's answer to one call: sender check, call format, routing
// to the handler, and the reply envelope the injected script unpacks.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "shell/app_handle.h"
#include "shell/bridge.h"
#include "shell_test_handlers.h"

namespace {

using lumid::shell::CommandReply;
using nlohmann::json;

using lumid::test::NoPlatform;
using lumid::test::test_handler;

constexpr const char* kPage = "lumid://localhost/index.html";

// Each call gets a new NoPlatform, so nothing carries over from one to the next. json::parse
// throws when the answer is not JSON, so every test using this also checks that.
json answer(std::string_view message, std::string_view uri = kPage) {
    NoPlatform app;
    return json::parse(lumid::shell::answer_call(message, uri, test_handler, app));
}

// Compared as a whole object: an extra member, such as a value beside the error, fails the test.
json failure(std::string text) { return {{"ok", false}, {"error", std::move(text)}}; }

TEST(Bridge, RoutesCallsAndWrapsAnswers) {
    // The parentheses around the expected json keep the preprocessor from splitting it at its
    // commas.
    EXPECT_EQ(answer(R"({"cmd":"echo","args":{"a":[1,2],"b":"ب"}})"),
              (json{{"ok", true}, {"value", {{"a", {1, 2}}, {"b", "ب"}}}}));
    // A call without "args" reaches the handler with an empty object.
    EXPECT_EQ(answer(R"({"cmd":"echo"})"), (json{{"ok", true}, {"value", json::object()}}));
    EXPECT_EQ(answer(R"({"cmd":"fail","args":{}})"), failure("اسم الملف فارغ"));
    // Unlike the text of "fail", which arrives as it is, this one is wrapped in a sentence naming
    // the command.
    EXPECT_EQ(answer(R"({"cmd":"throw","args":{}})"), failure("command throw failed: bad things"));
}

TEST(Bridge, AnswersBadCallsWithItsOwnText) {
    struct Case {
        const char* message;
        const char* error;
    };
    // Command names are case-sensitive. "args" may be missing, but if present must be an object; a
    // "cmd" that is missing or not a string makes the whole call malformed.
    const Case cases[] = {
        {R"({"cmd":"nope","args":{}})", "unknown command: nope"},
        {R"({"cmd":"ECHO","args":{}})", "unknown command: ECHO"},
        {R"({"cmd":"echo","args":[1]})", "command arguments must be an object"},
        {R"({"cmd":"echo","args":"x"})", "command arguments must be an object"},
        {R"({"cmd":5})", "malformed command call"},
        {R"({"args":{}})", "malformed command call"},
        {R"(["echo"])", "malformed command call"},
        {"not json", "malformed command call"},
        {"", "malformed command call"},
    };
    for (const auto& c : cases) EXPECT_EQ(answer(c.message), failure(c.error)) << c.message;
}

TEST(Bridge, ServesOnlyDocumentsOfThePagesOrigin) {
    const json refused = failure("commands are not available to this document");
    for (const char* uri : {"http://localhost:1420/", "https://localhost/index.html", "lumid://other/index.html",
                            "lumid://localhost:80/index.html", "about:blank", "file:///index.html", ""}) {
        EXPECT_EQ(answer(R"({"cmd":"echo","args":{}})", uri), refused) << uri;
    }
    // The path does not matter, as long as the origin is the page's.
    EXPECT_EQ(answer(R"({"cmd":"echo","args":{}})", "lumid://localhost/other.html")["ok"], true);
}

TEST(Bridge, CarriesTheDispatchersAnswers) {
    NoPlatform app;
    // Runs the program's real dispatcher in place of the test handler.
    const auto reply = json::parse(lumid::shell::answer_call(R"({"cmd":"get_config","args":{}})", kPage,
                                                             lumid::commands::dispatch, app));
    EXPECT_EQ(reply["ok"], true);
    // Only the type is checked, so the test holds for any configured number.
    EXPECT_TRUE(reply["value"]["whatsapp_number"].is_string());

    // The command's own refusal must come through the envelope unchanged.
    const auto refused = json::parse(lumid::shell::answer_call(
        R"({"cmd":"save_file","args":{"name":"","data":[]}})", kPage, lumid::commands::dispatch, app));
    EXPECT_EQ(refused, failure("اسم الملف فارغ"));
}

}  // namespace
