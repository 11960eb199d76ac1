// What counts as one JSON text for the state store.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "commands/json_text.h"
#include "commands/json_text_internal.h"

namespace lumid::test {
namespace {

// The pieces one after the other. (GCC 12 at -O3 warns wrongly about
// `"literal" + std::string`.)
std::string join(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (const auto piece : pieces) text += piece;
    return text;
}

std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

std::string in_array(const std::string& value) { return join({"[", value, "]"}); }

std::string nested_objects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
    text += "1";
    text += std::string(depth, '}');
    return text;
}

// `bytes` bytes of string content: Arabic letters (two bytes each), and one
// ASCII letter at the end when the count is odd.
std::string arabic(std::size_t bytes) {
    std::string text;
    while (text.size() + 2 <= bytes) text += "م";
    if (text.size() < bytes) text += 'a';
    return text;
}

std::string quoted(const std::string& content) { return join({"\"", content, "\""}); }

// The smallest number that rounds to infinity as a double: halfway between the
// largest double and 2^1024 (2^1024 - 2^970), and the integer just below it.
const std::string kHalfway =
    "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977587207096330286416692887910946555547851940402630657488671505820681908902000708383676273854845817711531764475730270069855571366959622842914819860834936475292719074168444365510704342711559699508093042880177904174497792";
const std::string kBelowHalfway = join({std::string_view(kHalfway).substr(0, kHalfway.size() - 1), "1"});

// The widths of the vector code this build and processor run, byte by byte
// among them: is_json_text uses the widest, the others serve older processors.
std::vector<commands::json_text_internal::BlockWidth> runnable_widths() {
    using commands::json_text_internal::BlockWidth;
    std::vector<BlockWidth> widths;
    for (const auto width : {BlockWidth::none, BlockWidth::sse2, BlockWidth::avx2}) {
        if (commands::json_text_internal::can_check_at(width)) widths.push_back(width);
    }
    return widths;
}

// is_json_text, and the check at every runnable width, give `is_json`.
void expect_json_text(const std::string& text, bool is_json, const std::string& what) {
    static const auto widths = runnable_widths();
    EXPECT_EQ(commands::is_json_text(text), is_json) << what;
    for (const auto width : widths) {
        EXPECT_EQ(commands::json_text_internal::is_json_text_at(text, width), is_json)
            << what << ", width " << static_cast<int>(width);
    }
}

void expect_json(const std::vector<std::string>& texts, bool is_json) {
    for (const auto& text : texts) expect_json_text(text, is_json, "text: " + text.substr(0, 80));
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
    expect_json({nested_arrays(128), nested_objects(128), in_array(nested_objects(127))}, true);
    expect_json({nested_arrays(129), nested_objects(129), in_array(nested_objects(128)),
                 // Far deeper than any reader would follow: refused, no crash.
                 std::string(1'048'576, '[')},
                false);
}

TEST(JsonText, FollowsTheGrammarOfStructureNumbersAndEscapes) {
    expect_json({"[ 1 , { \"a\" : [ ] , \"b\" : { } } ]", "[[],[[]],{}]", " 1 ", "-0", "-0.0e-0", "1.5E+3",
                 "\"\\/\\b\\f\\n\\r\\t\\\"\\\\\"", "\"\\uDBFF\\uDFFF\"", "\"\\u00e9\"", "\"\x7F\"",
                 "{\"\":\"\",\"\\u0041\":{\"\":[]}}"},
                true);
    expect_json({"[1 2]", "{\"a\" 1}", "{\"a\":1 \"b\":2}", "{1:2}", "{\"a\"}", "{\"a\":}", "[,1]", "{,}",
                 "[1,,2]", "]", "}", "[}", "{]", "{\"a\":1]", "[[]]]", "[", "[1", "\"a\"\"b\"", "tru", "truex",
                 "nulll", "True", "-", "1.", ".5", "1e", "1e+", "+1", "0x1", "--1", "1.e3", "-01",
                 "\"\\x\"", "\"\\u12\"", "\"\\u12G4\"", "\"\\udc00\"", "\"\\ud800\\u0041\"", "\"\\ud800\\ud800\"",
                 "\"\\ud800x\"", "\"\\ud800\\\"", "\"abc", "\"\\", "\"\\u", "\"\\ud800\\u"},
                false);
}

// Only numbers near the largest double (1.797...e308) need their digits read
// closely; everything else is decided by where the first digit stands.
TEST(JsonText, RefusesNumbersThatAreInfiniteAsADouble) {
    const std::string zeros(500, '0');
    const std::string million_zeros(1'000'000, '0');
    expect_json({"1e308", join({"1", std::string(308, '0')}), "1.7976931348623157e308", "-1.7976931348623158e308",
                 kBelowHalfway, join({"-", kBelowHalfway, ".", std::string(400, '9')}),
                 join({"0.", kBelowHalfway, "e309"}), join({"0.000", kBelowHalfway, "e312"}), "10000e304",
                 "0.1e309", join({"0.", zeros, "1e809"}), join({"1", million_zeros, "e-999990"}),
                 join({"0.", std::string(1'000'000, '7')}), "1e-400", "-1e-99999999999999999999",
                 "0e99999999999999999999", "-0.000e+400"},
                true);
    expect_json({"1e309", "-1e400", "1e99999999999999999999", join({"1", std::string(309, '0')}),
                 std::string(309, '9'), kHalfway, join({"-", kHalfway}), join({kHalfway, ".0"}),
                 join({"0.", kHalfway, "e309"}), join({"0.000", kHalfway, "e312"}), "10000e305", "0.1e310",
                 join({"0.", zeros, "1e810"}), join({"1", million_zeros}), "[1,2,1e400]"},
                false);
}

// String content goes 32 or 16 bytes at a time while it is ASCII and two-byte
// characters; anything else is handed to the byte-by-byte code. Each piece
// stands at every place of the first three 32-byte blocks, in ASCII and in
// Arabic, at the end of the string, near it (where the 32-byte loop hands over
// to the 16-byte one) and far from it.
TEST(JsonText, ChecksStringContentAtEveryPlaceOfABlock) {
    struct Piece {
        std::string bytes;
        bool well_formed;
    };
    const std::vector<Piece> pieces = {
        {"\\\"", true}, {"\\\\", true}, {"\\n", true}, {"\\u0041", true}, {"\\ud83d\\ude00", true},
        {"\xC2\x80", true}, {"\xDF\xBF", true}, {"\x7F", true},
        // The edges of the three- and four-byte forms.
        {"\xE0\xA0\x80", true}, {"\xE1\x80\x80", true}, {"\xE2\x82\xAC", true}, {"\xED\x9F\xBF", true},
        {"\xEF\xBF\xBF", true}, {"\xF0\x90\x80\x80", true}, {"\xF0\x9F\x98\x80", true}, {"\xF4\x8F\xBF\xBF", true},
        // A quote ends the string early, leaving the rest outside it; a lone
        // backslash escapes the letter after it; control bytes, NUL among them.
        {"\"", false}, {"\\", false}, {"\x01", false}, {"\x1F", false}, {std::string(1, '\0'), false},
        // A continuation byte alone, or one too many after a character.
        {"\x80", false}, {"\xBF", false}, {"\xD9\x85\x85", false},
        // A lead byte whose character is cut off by the filler after it, or
        // followed by the byte just past the continuation bytes.
        {"\xD9", false}, {"\xE2\x82", false}, {"\xF0\x9F\x98", false}, {"\xD9\xC0", false},
        // Overlong forms, surrogates, beyond U+10FFFF, bytes that never occur.
        {"\xC0\x80", false}, {"\xC1\xBF", false}, {"\xE0\x9F\xBF", false}, {"\xED\xA0\x80", false},
        {"\xF0\x8F\xBF\xBF", false}, {"\xF4\x90\x80\x80", false}, {"\xF5\x80\x80\x80", false}, {"\xFF", false}};
    for (const auto& piece : pieces) {
        for (std::size_t place = 0; place <= 96; ++place) {
            for (const std::size_t after : {std::size_t{0}, std::size_t{20}, std::size_t{70}}) {
                for (const bool in_arabic : {false, true}) {
                    const std::string before = in_arabic ? arabic(place) : std::string(place, 'a');
                    const std::string text =
                        quoted(join({before, piece.bytes, in_arabic ? arabic(after) : std::string(after, 'c')}));
                    expect_json_text(text, piece.well_formed,
                                     "piece " + std::to_string(&piece - pieces.data()) + " at " +
                                         std::to_string(place) + ", " + std::to_string(after) +
                                         " bytes after, Arabic " + std::to_string(in_arabic));
                }
            }
        }
    }
}

// Lengths around the 16- and 32-byte blocks, and texts that end inside a
// string right after whole blocks. One ASCII letter after the first Arabic
// letter puts the rest out of step, so that a two-byte character straddles
// each block edge.
TEST(JsonText, ChecksStringsAroundTheBlockLength) {
    for (const std::size_t length : {0u, 1u, 2u, 14u, 15u, 16u, 17u, 18u, 30u, 31u, 32u, 33u, 34u, 47u, 48u, 49u,
                                     62u, 63u, 64u, 65u, 66u, 95u, 96u, 97u}) {
        const std::string out_of_step = length < 3 ? std::string(length, 'b') : join({"م", "a", arabic(length - 3)});
        for (const std::string& content : {std::string(length, 'a'), arabic(length), out_of_step}) {
            const std::string string = quoted(content);
            expect_json({string, join({"[", string, ",", string, "]"}), join({"{", string, ":", string, "}"})}, true);
            expect_json({join({"\"", content}), join({"\"", content, "\\"}), join({"\"", content, "\xD9"}),
                         join({"\"", content, "\xE2\x82"}), quoted(join({content, "\xD9"})), join({"[", string})},
                        false);
        }
    }
}

}  // namespace
}  // namespace lumid::test
