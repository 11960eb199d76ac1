// Every frame of the web view can post to the host's channels; only messages
// that begin with the injected scripts' sender key, all of it, are served.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "backend/linux/script_bridge.h"

namespace lumid::test {
namespace {

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";

TEST(ScriptBridgeSender, OnlyTheWholeKeyOpensTheChannel) {
    const std::string call = R"({"id":1,"cmd":"load_state"})";
    // The answer is a view into the message, which must outlive it.
    const std::string message = std::string(kKey) + call;
    const auto served = backend::message_from_page(message, kKey);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(*served, call);

    struct Case {
        const char* what;
        std::string message;
    };
    std::string last_differs(kKey);
    last_differs.back() = 'e';
    std::string first_only = std::string(kKey.substr(0, 1)) + std::string(kKey.size() - 1, '0');
    const Case refused[] = {
        {"no key", call},
        {"the key's last character differs", last_differs + call},
        {"only the first character right", first_only + call},
        {"shorter than the key", std::string(kKey.substr(0, 10))},
        {"empty", ""},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(backend::message_from_page(c.message, kKey).has_value()) << c.what;
    }
}

// Without a key (the kernel gave no random bytes) nothing is served, not even
// a message that begins with nothing.
TEST(ScriptBridgeSender, WithoutAKeyNothingIsServed) {
    EXPECT_FALSE(backend::message_from_page(R"({"id":1,"cmd":"load_state"})", "").has_value());
    EXPECT_FALSE(backend::message_from_page("", "").has_value());
}

}  // namespace
}  // namespace lumid::test
