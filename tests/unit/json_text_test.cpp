// What counts as one JSON text for the state store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/json_text.h"

namespace lumid::test {
namespace {

std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

std::string nested_objects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
    text += "1";
    text += std::string(depth, '}');
    return text;
}

void expect_json(const std::vector<std::string>& texts, bool is_json) {
    for (const auto& text : texts) {
        EXPECT_EQ(commands::is_json_text(text), is_json) << "text: " << text.substr(0, 80);
    }
}

TEST(JsonText, AcceptsOneValueOfAnyKindWithWhiteSpaceAround) {
    expect_json({"{}", "[]", "\"نص\"", "0", "-1.5e3", "true", "false", "null",
                 " \t\r\n{\"a\":[1,{\"b\":null}]}\n ", "\"\\u0000\\ud83d\\ude00\""},
                true);
}

TEST(JsonText, RefusesEverythingElse) {
    expect_json({"", " \n", "{", "{\"a\":", "{} {}", "{}x", "[1,]", "{\"a\":1,}", "01", "'a'",
                 "NaN", "nul", "1e400", "/*c*/{}", "{}//c",
                 // A byte-order mark and the vertical tab are not JSON white space.
                 "\xEF\xBB\xBF{}", "\v{}",
                 // Control characters and broken UTF-8 inside strings, lone surrogates.
                 "\"\x01\"", "\"\xFF\"", "\"\\ud800\"",
                 // A NUL byte does not end the text.
                 std::string("{}\0", 3), std::string("{}\0{", 4)},
                false);
}

TEST(JsonText, Accepts128LevelsOfNestingAndRefuses129) {
    expect_json({nested_arrays(128), nested_objects(128), "[" + nested_objects(127) + "]"}, true);
    expect_json({nested_arrays(129), nested_objects(129), "[" + nested_objects(128) + "]",
                 // Far deeper than any reader would follow: refused, no crash.
                 std::string(1'048'576, '[')},
                false);
}

}  // namespace
}  // namespace lumid::test
