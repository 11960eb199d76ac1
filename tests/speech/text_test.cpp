// The text as espeak-ng reads it (shadda before the vowel mark, no early end)
// and the way from its positions back to the page's UTF-16 units.
#include <gtest/gtest.h>

#include <algorithm>

#include "text.h"

using lumid::speak::engine_parameters;
using lumid::speak::prepare_text;
using lumid::speak::to_utf16;

namespace {

std::u32string code_points(const lumid::speak::PreparedText& text) {
    std::u32string out;
    for (std::size_t i = 0; i + 1 < text.chars.size(); ++i) out.push_back(static_cast<char32_t>(text.chars[i]));
    return out;
}

}  // namespace

TEST(SpeechText, ShaddaGoesBeforeTheVowelMarks) {
    struct Case {
        const char* name;
        std::string in;
        std::u32string want;
    };
    const Case cases[] = {
        {"fatha then shadda", "رَّ", U"\u0631\u0651\u064E"},
        {"kasra then shadda", "بِّ", U"\u0628\u0651\u0650"},
        {"tanwin then shadda", "بٌّ", U"\u0628\u0651\u064C"},
        {"already in order", "\u0631\u0651\u064E", U"\u0631\u0651\u064E"},
        {"sukun is not a vowel mark", "دّْ", U"\u062F\u0651\u0652"},
        {"no shadda", "كَتَبَ", U"\u0643\u064E\u062A\u064E\u0628\u064E"},
        {"a word", "مُعَلِّمٌ", U"\u0645\u064F\u0639\u064E\u0644\u0651\u0650\u0645\u064C"},
        {"shadda alone at the start", "\u0651\u064E", U"\u0651\u064E"},
    };
    for (const Case& c : cases) {
        const auto text = prepare_text(c.in);
        EXPECT_EQ(code_points(text), c.want) << c.name;
        EXPECT_EQ(text.chars.back(), L'\0') << c.name;
        EXPECT_EQ(text.utf16_offsets.back(), c.want.size()) << c.name;
    }
}

// What the page shows, as espeak-ng's Arabic voice reads it as written.
TEST(SpeechText, WordsAreWrittenAsTheVoiceReadsThem) {
    struct Case {
        const char* name;
        std::string in;
        std::string want;
    };
    const Case cases[] = {
        {"joining alef of a verb inside a clause", "ثُمَّ اقْرَأْ", "ثُمَّ ٱقْرَأْ"},
        {"joining alef before a doubled letter", "إِلَى اتِّصَالٍ", "إِلَى ٱتِّصَالٍ"},
        {"article before a moon letter", "فِي الْبَيْتِ", "فِي ٱلْبَيْتِ"},
        {"article before a sun letter: its lam is not heard", "فِي السَّنَةِ", "فِي ٱسَّنَةِ"},
        {"the name of God, vowelled", "إِلَى اللَّهِ", "إِلَى ٱلَّهِ"},
        {"clause start keeps the spoken alef", "قَالَ: اقْرَأْ، الْكِتَابَ", "قَالَ: اقْرَأْ، الْكِتَابَ"},
        {"text start keeps the spoken alef", "اقْرَأْ", "اقْرَأْ"},
        {"a written vowel on the alef is kept", "ثُمَّ اِقْرَأْ", "ثُمَّ اِقْرَأْ"},
        {"و before a verb's joining alef", "وَاحْفَظْ", "وَٱحْفَظْ"},
        {"ف before a verb's joining alef", "فَاجْعَلْ", "فَٱجْعَلْ"},
        {"و before the article is read right as it is", "وَالشَّمْسُ", "وَالشَّمْسُ"},
        {"a long a after و is no joining alef", "وَاحِدٌ وَالِدُهُ", "وَاحِدٌ وَالِدُهُ"},
        {"alef inside a word", "كِتَابْ قَالَ", "كِتَابْ قَالَ"},
        {"doubled و", "وَأَوَّلُ", "وَأَوْوَلُ"},
        {"doubled ي", "الطَّيِّبَةُ", "الطَّيْيِبَةُ"},
        {"doubled ي with dammatan", "طَبِيعِيٌّ", "طَبِيعِيْيُنْ"},
        {"doubled ي with fathatan and its alef", "يَوْمِيًّا.", "يَوْمِيْيَنْ."},
        {"phone numbers digit by digit", "الْإِسْعَافُ 123، وَالْمَطَافِئُ 180.", "الْإِسْعَافُ 1 2 3، وَالْمَطَافِئُ 1 8 0."},
        {"an amount with its noun stays a number", "140 جُنَيْهًا", "140 جُنَيْهًا"},
        {"two digits stay a number", "رَقْمُ 12.", "رَقْمُ 12."},
    };
    for (const Case& c : cases) {
        const auto text = prepare_text(c.in);
        std::u32string want;
        for (wchar_t w : prepare_text(c.want).chars) want.push_back(static_cast<char32_t>(w));
        want.pop_back();
        EXPECT_EQ(code_points(text), want) << c.name;
    }
}

// Letters added or left out for the voice still point at the page's characters.
TEST(SpeechText, AddedAndOmittedLettersKeepThePagesPositions) {
    const auto phone = prepare_text("رقم 123");  // ر ق م ␠ 1 2 3
    ASSERT_EQ(phone.utf16_offsets.back(), 7u);
    const auto two = to_utf16(phone, 7, 1);  // the "2" after its added blank
    EXPECT_EQ(two.start, 5u);
    EXPECT_EQ(two.length, 1u);
    const auto sun = prepare_text("فِي السَّنَةِ");  // the lam (offset 5) is left out
    const auto word = to_utf16(sun, 5, static_cast<int>(sun.chars.size() - 5));
    EXPECT_EQ(word.start, 4u);
    EXPECT_EQ(word.start + word.length, sun.utf16_offsets.back());
    const auto glide = prepare_text("أَوَّلُ");  // أ َ و َ ّ ل ُ: two letters added for the shadda
    EXPECT_EQ(glide.utf16_offsets.back(), 7u);
    EXPECT_TRUE(std::is_sorted(glide.utf16_offsets.begin(), glide.utf16_offsets.end()));
}

TEST(SpeechText, MalformedInputKeepsItsLengthAndDoesNotEndTheText) {
    struct Case {
        const char* name;
        std::string in;
        std::u32string want;
    };
    const Case cases[] = {
        {"nul inside", std::string("a\0b", 3), U"a b"},
        {"stray continuation byte", "a\x80" "b", U"a\uFFFDb"},
        {"overlong slash", "\xC0\xAF", U"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
        {"cut at the end", "a\xE2\x82", U"a\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"four-byte character", "\xF0\x9F\x98\x80", U"\U0001F600"},
    };
    for (const Case& c : cases) EXPECT_EQ(code_points(prepare_text(c.in)), c.want) << c.name;
}

// espeak-ng counts code points from 1; the page counts UTF-16 units from 0.
TEST(SpeechText, EnginePositionsMapOntoUtf16Units) {
    const auto text = prepare_text("قال: 😀 نعم");  // ق ا ل : ␠ 😀 ␠ ن ع م
    ASSERT_EQ(text.utf16_offsets.back(), 11u);
    struct Case {
        int position, length;
        std::uint32_t start, units;
    };
    const Case cases[] = {
        {1, 3, 0, 3},     // قال
        {6, 1, 5, 2},     // the emoji: two units
        {8, 3, 8, 3},     // نعم, after the emoji
        {0, 0, 0, 0},     // before the first: clamped
        {11, 5, 11, 0},   // past the end: clamped
        {9, 99, 9, 2},    // a length past the end
        {-4, -2, 0, 0},
        {1, 5, 0, 4},     // "قال:" and the blank after it: the blank is left out
    };
    for (const Case& c : cases) {
        const auto span = to_utf16(text, c.position, c.length);
        EXPECT_EQ(span.start, c.start) << c.position;
        EXPECT_EQ(span.length, c.units) << c.position;
    }
}

TEST(SpeechText, PageValuesMapOntoTheEnginesRanges) {
    struct Case {
        std::uint32_t rate, pitch, volume;
        int wpm, engine_pitch, engine_volume;
    };
    const Case cases[] = {
        {1000, 1000, 1000, 175, 50, 100},  // the page's defaults: the engine's
        {2000, 2000, 500, 350, 100, 50},
        {100, 0, 0, 80, 0, 0},             // slowest the engine goes
        {10000, 2000, 1000, 450, 100, 100},  // fastest
        {500, 1500, 1000, 88, 75, 100},
    };
    for (const Case& c : cases) {
        const auto p = engine_parameters(c.rate, c.pitch, c.volume);
        EXPECT_EQ(p.words_per_minute, c.wpm) << c.rate;
        EXPECT_EQ(p.pitch, c.engine_pitch) << c.pitch;
        EXPECT_EQ(p.volume, c.engine_volume) << c.volume;
    }
}
