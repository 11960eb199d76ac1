// The bridge's reader of command calls against nlohmann's own reader: the same
// value with the same number types, or the same refusal.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "../fuzz/same_json.h"
#include "shell/call_reader.h"

namespace {

using lumid::shell::kMaxCallDepth;
using lumid::shell::read_call;
using lumid::test::same_json;
using nlohmann::json;

json reference(std::string_view text) { return json::parse(text, nullptr, /*allow_exceptions=*/false); }

void expect_as_nlohmann(std::string_view text) {
    const json read = read_call(text);
    const json expected = reference(text);
    EXPECT_TRUE(same_json(read, expected))
        << "text: " << text << "\nread: " << read.dump() << " (" << read.type_name() << ")\nnlohmann: "
        << expected.dump() << " (" << expected.type_name() << ")";
}

TEST(CallReader, ReadsWhatNlohmannReads) {
    const std::string cases[] = {
        // Structure, white space, literals
        "{}", "[]", " \t\n\r{ \"a\" : [ 1 , { \"b\" : null } ] }\r\n", "null", "true", "false",
        R"({"a":1,"a":2})", R"({"b":1,"a":[true,false]})", R"({"":""})",
        // Numbers and their types
        "0", "-0", "7", "-7", "0.0", "-0.0", "1.5", "1e2", "1E2", "1e+2", "1e-2", "-1e2", "0e0", "-0e-0",
        "1.0000000000000002", "0.1", "123.456e-7", "9223372036854775807", "9223372036854775808",
        "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
        "123456789012345678901234567890", "1.7976931348623157e308", "4.9e-324", "2.5e-324", "2.4e-324",
        "1e-400", "-1e-400", "0e99999999999999999999", "1e-99999999999999999999", "-0.000001e-999",
        "1" + std::string(400, '0') + "e-500", "0." + std::string(400, '0') + "1e300",
        // Strings: escapes, surrogate pairs, UTF-8
        R"("")", R"("a\"b\\c\/d\be\ff\ng\rh\ti")", R"("\u0000")", R"("\u00e9\u0628\uFFFF")",
        R"("\ud83d\ude00")", R"("\uD83D\uDE00x")", "\"ب 😀 \x7f\"", R"({"\u0061":"key"})",
        // The call as the page sends it
        R"({"cmd":"save_state","args":{"state":"{\"v\":1,\"name\":\"بدر\",\"points\":[600]}"}})",
        // Byte order mark
        "\xEF\xBB\xBF{}", "\xEF\xBB\xBF \"x\"",
        // A NUL byte after the value ends the text for nlohmann
        std::string("[1] \0x", 6), std::string("7\0", 2),
    };
    for (const auto& text : cases) expect_as_nlohmann(text);
}

TEST(CallReader, RefusesWhatNlohmannRefuses) {
    const std::string cases[] = {
        // Structure, white space, literals
        "", "   ", "{", "}", "[1,]", "[,1]", "[1 2]", R"({"a":1,})", R"({"a" 1})", "{a:1}", R"({"a":})",
        "[1] x", "[1][2]", "tru", "nul", "truex", "True", "/*c*/{}", "{}//", "\f{}", std::string("\0", 1),
        std::string("[1,\0]", 5),
        "\xEF\xBB{}", "\xEF\xBB\xBF", "\xEF\xBB\xBF\xEF\xBB\xBF{}", " \xEF\xBB\xBF{}",
        // Numbers
        "01", "-01", "1.", ".5", "1e", "1e+", "-", "+1", "1.e3", "0x10", "Infinity", "NaN", "1e400", "-1e400",
        "1.7976931348623159e308", "1" + std::string(400, '0'),
        // Strings: escapes, surrogates, control bytes
        R"("abc)", "\"\t\"", std::string("\"a\0b\"", 5), R"("\x")", R"("\u12")", R"("\uGGGG")", R"("\)",
        R"("\ud83d")", R"("\ude00")", R"("\ud83dx")", R"("\ud83d\u0041")", R"("\ud83d\ud83d")", R"("\ud83d\)",
        // Malformed UTF-8: overlong, surrogate, beyond U+10FFFF, cut off, stray bytes
        "\"\xC0\xAF\"", "\"\xC1\xBF\"", "\"\xE0\x80\xAF\"", "\"\xED\xA0\x80\"", "\"\xF0\x80\x80\xAF\"",
        "\"\xF4\x90\x80\x80\"", "\"\xF5\x80\x80\x80\"", "\"\xE2\x82\"", "\"\xE2\x82", "\"\xFF\"", "\"\x80\"",
        "\"\xD8\xA8\xD8\"", "\xD8\xA8",
    };
    for (const auto& text : cases) {
        ASSERT_TRUE(reference(text).is_discarded()) << "not refused by nlohmann: " << text;
        EXPECT_TRUE(read_call(text).is_discarded()) << text;
    }
}

TEST(CallReader, CopiesLongStringsWhole) {
    // A state of a megabyte as the page escapes it: quotes, Arabic, an emoji
    // and control characters, with runs of every length between them.
    std::string state;
    for (int i = 0; state.size() < 1024 * 1024; ++i) {
        state += "{\"text\":\"نظّمنا حملة 😀\",\"n\":" + std::to_string(i) + "}\n\t" +
                 std::string(static_cast<std::size_t>(i % 97), 'x');
    }
    const std::string message = json{{"cmd", "save_state"}, {"args", {{"state", state}}}}.dump();
    const json read = read_call(message);
    EXPECT_TRUE(same_json(read, reference(message)));
    EXPECT_EQ(read["args"]["state"], state);
}

// String content goes sixteen bytes a step while it is ASCII, two-byte
// characters and escapes of one letter; the closing quote is found sixteen
// bytes a step too. Each piece stands at every place of the first blocks, in
// ASCII and in Arabic, at the end of the string, near it (where fewer than 32
// or 16 bytes are left) and far from it; and inside a state, escaped once more
// as the page sends it.
TEST(CallReader, ReadsEveryPieceAtEveryPlaceOfABlock) {
    const std::string pieces[] = {
        // Escapes, runs of backslashes (an escaped backslash escapes nothing),
        // an escaped quote, and escapes cut off or unknown.
        R"(\")", R"(\\)", R"(\\\")", R"(\\\\)", R"(\/\b\f\n\r\t)", R"(\u0041)", R"(\u00e9\u0628)",
        R"(\ud83d\ude00)", R"(\\\u0041)", R"(\x)", R"(\u12)", R"(\ud83d)", "\\",
        // UTF-8 of every length, and broken: cut off, stray, overlong, surrogate.
        "م", "\xC2\x80", "\xDF\xBF", "€", "😀", "\xD9", "\x85", "\xD9\x85\x85", "\xD9\xC0", "\xC0\xAF",
        "\xE2\x82", "\xED\xA0\x80", "\xF4\x90\x80\x80",
        // Control bytes, NUL among them, and DEL, which strings may hold.
        "\x01", "\x1F", std::string(1, '\0'), "\x7F"};
    const auto arabic = [](std::size_t bytes) {
        std::string text;
        while (text.size() + 2 <= bytes) text += "م";
        if (text.size() < bytes) text += 'a';
        return text;
    };
    // The same value as nlohmann's, or the same refusal.
    const auto expect_same_outcome = [](const std::string& text) {
        if (!reference(text).is_discarded()) return expect_as_nlohmann(text);
        EXPECT_TRUE(read_call(text).is_discarded()) << "not refused: " << text;
    };
    for (const auto& piece : pieces) {
        for (std::size_t place = 0; place <= 48; ++place) {
            for (const std::size_t after : {std::size_t{0}, std::size_t{9}, std::size_t{20}, std::size_t{40}}) {
                for (const bool in_arabic : {false, true}) {
                    const std::string content = (in_arabic ? arabic(place) : std::string(place, 'a')) + piece +
                                                (in_arabic ? arabic(after) : std::string(after, 'c'));
                    expect_same_outcome("\"" + content + "\"");
                    const json call = {{"state", "{\"t\":\"" + content + "\"}"}};
                    expect_same_outcome(call.dump(-1, ' ', false, json::error_handler_t::replace));
                }
            }
        }
    }
}

TEST(CallReader, RefusesNestingDeeperThanItsLimit) {
    for (const char* open_close : {"[]", "{}"}) {
        const auto nested = [&](std::size_t depth) {
            std::string text;
            for (std::size_t i = 0; i < depth; ++i) text += open_close[0] == '[' ? "[" : R"({"a":)";
            text += "1";
            for (std::size_t i = 0; i < depth; ++i) text += open_close[1];
            return text;
        };
        expect_as_nlohmann(nested(kMaxCallDepth));
        // nlohmann has no limit: only this reader refuses.
        EXPECT_FALSE(reference(nested(kMaxCallDepth + 1)).is_discarded());
        EXPECT_TRUE(read_call(nested(kMaxCallDepth + 1)).is_discarded()) << open_close;
    }
    // Hostile nesting ends at the limit, long before the stack would.
    EXPECT_TRUE(read_call(std::string(10'000'000, '[')).is_discarded());
}

}  // namespace
