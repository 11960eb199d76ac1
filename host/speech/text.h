// SPDX-License-Identifier: GPL-3.0-or-later
// The text as the engine reads it, and the way back to the page's positions.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace lumid::speak {

// The text in code points, as the engine takes it (wide characters), and for
// each code point its offset in UTF-16 code units, as the page counts; the
// last entry is the text's whole length in UTF-16 units.
struct PreparedText {
    std::vector<wchar_t> chars;  // zero-terminated
    std::vector<std::uint32_t> utf16_offsets;
};

// Decodes UTF-8 (a malformed byte becomes U+FFFD), turns U+0000 into a space so
// that the text does not end early, and writes what the page shows in the form
// espeak-ng's Arabic voice reads as written: every shadda before the vowel marks
// it follows; inside a clause, a word's joining alef (hamzat al-wasl) as the
// wasla letter U+0671, without the article's silent lam before a sun letter;
// the joining alef after و/ف with fatha as the wasla letter; a doubled و or ي as
// the letter twice, the first with a sukun; a phone number (three or more digits
// that no word follows) digit by digit. Each code point sent keeps the page's
// UTF-16 offset of the character it stands for, so the engine's positions map
// back onto the page's text, which itself is never changed.
PreparedText prepare_text(std::string_view utf8);

// An engine position (1-based code point, as the engine reports it) and a
// length in code points, mapped onto the page's UTF-16 units; both clamped to
// the text, and without the white space the engine may count at its end.
struct Utf16Span {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
};
Utf16Span to_utf16(const PreparedText& text, int engine_position, int engine_length);

// The page's rate, pitch and volume (in thousandths) in the engine's units:
// words per minute (80 to 450, 175 normal), pitch 0 to 100 (50 normal),
// volume 0 to 100 (100 full; the engine's scale goes on to 200, louder than
// the voice was made for).
struct EngineParameters {
    int words_per_minute;
    int pitch;
    int volume;
};
EngineParameters engine_parameters(std::uint32_t rate, std::uint32_t pitch, std::uint32_t volume);

}  // namespace lumid::speak
