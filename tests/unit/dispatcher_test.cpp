// Routing calls by name and reading their arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_fixtures.h"
#include "commands/dispatcher.h"
#include "commands/url_policy.h"
#include "expected_texts.h"

namespace lumid::test {
namespace {

using nlohmann::json;

// Names must match exactly: a change of case, a space at either end or a hyphen is enough to leave
// a call unhandled. dispatch is called directly because FakeApp::call throws on an empty reply.
TEST(Dispatcher, LeavesOtherNamesToTheBridge) {
    FakeApp app;
    // The explicit length 9 keeps the NUL after the eight characters of open_url; built from the
    // bare literal, the string would stop there and equal the valid name.
    const std::vector<std::string> names = {
        "",         "GET_CONFIG",  "Get_Config",  "Load_state", "save_State", "SAVE_FILE",
        "Open_url", "open-url",    "get_config ", " load_state", "save",
        std::string("open_url\0", 9)};
    for (const std::string& name : names) {
        EXPECT_FALSE(commands::dispatch(name, json::object(), app).has_value()) << name;
    }
}

TEST(Dispatcher, GetConfigAnswersTheNumberAndItsLinkInOrder) {
    FakeApp app;
    const auto reply = app.call("get_config", {{"ignored", 1}});
    ASSERT_TRUE(reply.ok);
    const std::string number = LUMID_EXPECTED_WHATSAPP_NUMBER;
    // Comparing the dumped text, not the parsed members, is what pins their order.
    EXPECT_EQ(reply.value.dump(), "{\"whatsapp_number\":\"" + number +
                                      "\",\"whatsapp_url\":\"https://wa.me/" + number + "\"}");
    // The link handed out must also pass the URL policy, so changing one may require changing the
    // other.
    EXPECT_TRUE(commands::is_allowed_url(reply.value["whatsapp_url"].get<std::string>()));
}

// Each case names the argument that must be blamed. Items of data must be integers from 0 to 255:
// 256, -1, 1.5 and even 1.0 are refused, and so is a string in place of the array. Keys are
// case-sensitive, so State does not supply state.
TEST(Dispatcher, ArgumentErrorsComeFromTheBridgeBeforeTheCommandRuns) {
    const struct {
        std::string command;
        json args;
        std::string key;
    } cases[] = {
        {"save_file", {{"name", "a.png"}, {"data", {1, 256}}}, "data"},
        {"save_file", {{"name", "a.png"}, {"data", {-1}}}, "data"},
        {"save_file", json::parse(R"({"name":"a.png","data":[1.5]})"), "data"},
        {"save_file", json::parse(R"({"name":"a.png","data":[1.0]})"), "data"},
        {"save_file", json::parse(R"({"name":"a.png","data":["1"]})"), "data"},
        {"save_file", json::parse(R"({"name":"a.png","data":[null]})"), "data"},
        {"save_file", json::parse(R"({"name":"a.png","data":"AAE="})"), "data"},
        {"save_file", json::parse(R"({"name":"a.png"})"), "data"},
        // The argument error wins over the name rules.
        {"save_file", json::parse(R"({"name":"","data":[256]})"), "data"},
        {"save_file", json::parse(R"({"data":[1]})"), "name"},
        {"save_file", json::parse(R"({"name":["a.png"],"data":[1]})"), "name"},
        {"save_state", json::parse(R"({"state":{"points":10}})"), "state"},
        {"save_state", json::parse(R"({"State":"{}"})"), "state"},
        {"save_state", json(nullptr), "state"},
        {"open_url", json::parse(R"({"url":null})"), "url"},
        {"open_url", json::parse(R"({"URL":"https://wa.me/1"})"), "url"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args.dump());
        // A new application for each case, so that files or opened addresses from an earlier one
        // cannot affect the checks below.
        FakeApp app;
        const auto reply = app.call(c.command, c.args);
        EXPECT_FALSE(reply.ok);
        // Only the start is fixed, for example "invalid args `data` for command `save_file`: ";
        // the detail after it may vary and is printed on failure.
        EXPECT_TRUE(reply.error.starts_with("invalid args `" + c.key + "` for command `" +
                                            c.command + "`: "))
            << reply.error;
        // FakeApp creates neither the data nor the downloads folder, so even a folder made too
        // early would show here.
        EXPECT_TRUE(fs::is_empty(app.root.path())) << "nothing may be touched";
        EXPECT_TRUE(app.opener_.opened.empty());
    }
}

// The extra values would be refused where they are declared: 256 as a byte of save_file's data, 5
// as save_state's state.
TEST(Dispatcher, IgnoresMembersACommandDoesNotDeclare) {
    FakeApp app;
    EXPECT_TRUE(app.call("save_state", {{"state", "{}"}, {"data", {256}}}).ok);
    EXPECT_TRUE(app.call("load_state", {{"state", 5}}).ok);
    EXPECT_TRUE(app.call("open_url", {{"url", "https://wa.me/1"}, {"name", 1}}).ok);
}

TEST(Dispatcher, SaveFilePassesEveryByteThrough) {
    FakeApp app;
    // The values cover NUL, both sides of the signed-byte edge (127 and 128) and the largest byte,
    // so text conversion or sign errors would show.
    const auto reply = app.call("save_file", json::parse(R"({"name":"a.png","data":[0,1,127,128,255]})"));
    ASSERT_TRUE(reply.ok) << reply.error;
    // The reply's value is the path of the saved file. Length 5 is needed because the expected
    // content starts with NUL.
    EXPECT_EQ(read_file(reply.value.get<std::string>()), std::string("\x00\x01\x7F\x80\xFF", 5));
}

TEST(Dispatcher, CommandFailuresAreTheArabicTexts) {
    FakeApp app;
    // Both arguments have the right types, so the call gets past argument checking and the error
    // is the command's own text, without the "invalid args" prefix.
    const auto reply = app.call("save_file", {{"name", "  "}, {"data", json::array()}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, expected::kNameEmpty);
}

}  // namespace
}  // namespace lumid::test
