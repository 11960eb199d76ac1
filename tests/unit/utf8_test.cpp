// UTF-8 checking and the lossy form used for system texts.
#include <gtest/gtest.h>

#include <string>

#include "text/utf8.h"

namespace lumid::test {
namespace {

TEST(Utf8, AcceptsWellFormedTextOnly) {
    // The last two are U+D7FF and U+E000, the neighbours on either side of the surrogate range.
    for (const std::string text : {"", "abc", "سلام", "\u00A0\u0800\uFFFF", "\U00010000\U0010FFFF",
                                   "\xED\x9F\xBF", "\xEE\x80\x80"}) {
        EXPECT_TRUE(text::is_valid_utf8(text)) << text;
    }
    // Lone continuation bytes, overlong forms, surrogates, values above U+10FFFF (F4 90 80 80
    // would be U+110000) and characters cut short.
    for (const std::string text : {"\x80", "\xBF", "\xC0\x80", "\xC1\xBF", "\xE0\x9F\xBF",
                                   "\xED\xA0\x80", "\xED\xBF\xBF", "\xF0\x8F\xBF\xBF",
                                   "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "\xE2\x82",
                                   "a\xF0\x9F\x98"}) {
        EXPECT_FALSE(text::is_valid_utf8(text)) << text;
    }
}

TEST(Utf8, ReplacesEachBrokenSequenceOnce) {
    EXPECT_EQ(text::to_valid_utf8("سلام"), "سلام");
    EXPECT_EQ(text::to_valid_utf8("a\xFF" "b"), "a\uFFFDb");
    // E2 82 is a proper beginning of a three-byte character, so both bytes share one mark. C0 can
    // begin nothing, so C0 AF below gives two.
    EXPECT_EQ(text::to_valid_utf8("a\xE2\x82" "b"), "a\uFFFDb");
    // The second E2 ends the broken sequence but must not be swallowed with it: it starts a
    // complete euro sign.
    EXPECT_EQ(text::to_valid_utf8("\xE2\x82\xE2\x82\xAC"), "\uFFFD\u20AC");
    EXPECT_EQ(text::to_valid_utf8("\xC0\xAF"), "\uFFFD\uFFFD");
    EXPECT_EQ(text::to_valid_utf8("x\xF0\x9F\x98"), "x\uFFFD");
}

TEST(Utf8, DecodesCodePoints) {
    // One element per code point: 1, 2 and 4 bytes become three elements.
    EXPECT_EQ(text::decode_utf8("aب😀"), std::u32string(U"aب😀"));
    EXPECT_FALSE(text::decode_utf8("a\xFF").has_value());
}

}  // namespace
}  // namespace lumid::test
