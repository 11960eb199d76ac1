// SPDX-License-Identifier: GPL-3.0-or-later
#include "text.h"

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <utility>

#include "text/utf8.h"

namespace lumid::speak {
namespace {

constexpr char32_t kShadda = 0x0651;

// Fathatan to kasra: the vowel marks and the doubled (tanwin) ones.
bool is_vowel_mark(char32_t c) { return c >= 0x064B && c <= 0x0650; }

// Moves each shadda in front of the run of vowel marks just before it.
void shadda_first(std::vector<char32_t>& text) {
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] != kShadda) continue;
        std::size_t first = i;
        while (first > 0 && is_vowel_mark(text[first - 1])) --first;
        std::rotate(text.begin() + static_cast<std::ptrdiff_t>(first), text.begin() + static_cast<std::ptrdiff_t>(i),
                    text.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
}

// A code point of the text sent to the engine and the UTF-16 offset, in the
// page's text, of the character it stands for.
struct Point {
    char32_t c;
    std::uint32_t at;
};
using Points = std::vector<Point>;

constexpr char32_t kAlef = 0x0627;
constexpr char32_t kAlefWasla = 0x0671;
constexpr char32_t kLam = 0x0644;
constexpr char32_t kWaw = 0x0648;
constexpr char32_t kFeh = 0x0641;
constexpr char32_t kYeh = 0x064A;
constexpr char32_t kFatha = 0x064E;
constexpr char32_t kFathatan = 0x064B;
constexpr char32_t kKasratan = 0x064D;
constexpr char32_t kNoon = 0x0646;
constexpr char32_t kAlefMaksura = 0x0649;
constexpr char32_t kSukun = 0x0652;

bool is_letter(char32_t c) { return c >= 0x0621 && c <= 0x064A; }
bool is_mark(char32_t c) { return (c >= 0x064B && c <= 0x0652) || c == 0x0670; }
bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
// A letter or a mark: part of an Arabic word.
bool in_word(char32_t c) { return is_letter(c) || is_mark(c); }
bool is_blank(char32_t c) { return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == 0x00A0; }

char32_t at(const Points& text, std::size_t i) { return i < text.size() ? text[i].c : 0; }

// True when the word starting at `start` follows another word of the same
// clause: the nearest character before it, over blanks, is a letter, a mark or
// a digit. After punctuation or at the start the joining alef is spoken.
bool inside_clause(const Points& text, std::size_t start) {
    std::size_t i = start;
    while (i > 0 && is_blank(text[i - 1].c)) --i;
    if (i == start || i == 0) return false;
    const char32_t before = text[i - 1].c;
    return in_word(before) || is_digit(before);
}

// True when the bare alef at `i` is a joining alef (hamzat al-wasl): the
// letter after it carries a sukun or a shadda, or it is the article's lam
// (followed by the next letter; a lam with a vowel, as in وَالِد, is no article).
bool joining_alef(const Points& text, std::size_t i) {
    if (at(text, i) != kAlef) return false;
    const char32_t next = at(text, i + 1);
    if (!is_letter(next)) return false;
    const char32_t after = at(text, i + 2);
    const bool article = next == kLam && is_letter(after);
    return article || after == kSukun || after == kShadda;
}

// The joining alef as the engine reads it right. Inside a clause, a word's
// joining alef becomes the wasla letter, which the engine leaves silent; a lam
// of the article before a doubled (sun) letter is left out, as it is not
// heard. After a و or ف with fatha, the alef of a verb is the wasla letter too
// (the engine reads a plain alef there as a long a); the article after و/ف
// the engine already reads right.
void mark_joining_alefs(Points& text) {
    Points out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool word_start = i == 0 || !in_word(text[i - 1].c);
        if (word_start && joining_alef(text, i) && inside_clause(text, i)) {
            out.push_back({kAlefWasla, text[i].at});
            const bool sun_article = at(text, i + 1) == kLam && is_letter(at(text, i + 2)) && at(text, i + 3) == kShadda;
            if (sun_article) ++i;
            continue;
        }
        const bool prefixed = i >= 2 && (text[i - 2].c == kWaw || text[i - 2].c == kFeh) && text[i - 1].c == kFatha &&
                              (i == 2 || !in_word(text[i - 3].c));
        if (prefixed && joining_alef(text, i) && at(text, i + 1) != kLam) {
            out.push_back({kAlefWasla, text[i].at});
            continue;
        }
        out.push_back(text[i]);
    }
    text = std::move(out);
}

// A doubled و or ي (with shadda) written out as two letters, the first with a
// sukun: the engine reads the shadda on these glides as a single letter.
void double_glides(Points& text) {
    Points out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        out.push_back(text[i]);
        const char32_t c = text[i].c;
        if ((c == kWaw || c == kYeh) && at(text, i + 1) == kShadda) {
            out.push_back({kSukun, text[i + 1].at});
            out.push_back({c, text[i + 1].at});
            ++i;
            // Tanwin on the doubled letter, written out as its vowel and a
            // nun with sukun (the silent alef after fathatan left out): the
            // engine reads tanwin on a glide as a plain i.
            const char32_t mark = at(text, i + 1);
            if (mark >= kFathatan && mark <= kKasratan) {
                const std::uint32_t where = text[i + 1].at;
                out.push_back({mark - kFathatan + kFatha, where});
                out.push_back({kNoon, where});
                out.push_back({kSukun, where});
                ++i;
                if (mark == kFathatan && (at(text, i + 1) == kAlef || at(text, i + 1) == kAlefMaksura)) ++i;
            }
        }
    }
    text = std::move(out);
}

// A number of three or more digits that no word follows in its clause (a
// phone number such as 123) is read digit by digit: read as an amount, it
// would be "one hundred and twenty-three".
void spell_phone_numbers(Points& text) {
    Points out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size();) {
        if (!is_digit(text[i].c) || (i > 0 && is_digit(text[i - 1].c))) {
            out.push_back(text[i++]);
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && is_digit(text[end].c)) ++end;
        std::size_t next = end;
        while (next < text.size() && is_blank(text[next].c)) ++next;
        const bool alone = next == text.size() || !(is_letter(text[next].c) || is_digit(text[next].c));
        const bool joined = i > 0 && in_word(text[i - 1].c);
        for (std::size_t k = i; k < end; ++k) {
            if (k > i && alone && !joined && end - i >= 3) out.push_back({U' ', text[k].at});
            out.push_back(text[k]);
        }
        i = end;
    }
    text = std::move(out);
}

int scale(std::uint32_t thousandths, int normal, int low, int high) {
    const long long value = (static_cast<long long>(thousandths) * normal + 500) / 1000;
    return static_cast<int>(std::clamp<long long>(value, low, high));
}

}  // namespace

PreparedText prepare_text(std::string_view utf8) {
    const std::u32string lossy = lumid::text::decode_utf8_lossy(utf8);
    std::vector<char32_t> decoded(lossy.begin(), lossy.end());
    std::replace(decoded.begin(), decoded.end(), char32_t{0}, char32_t{U' '});
    shadda_first(decoded);

    Points points;
    points.reserve(decoded.size());
    std::uint32_t offset = 0;
    for (char32_t c : decoded) {
        points.push_back({c, offset});
        offset += c >= 0x10000 ? 2 : 1;
    }
    mark_joining_alefs(points);
    double_glides(points);
    spell_phone_numbers(points);

    PreparedText text;
    text.chars.reserve(points.size() + 1);
    text.utf16_offsets.reserve(points.size() + 1);
    for (const Point& p : points) {
        text.chars.push_back(static_cast<wchar_t>(p.c));
        text.utf16_offsets.push_back(p.at);
    }
    text.chars.push_back(L'\0');
    text.utf16_offsets.push_back(offset);
    return text;
}

Utf16Span to_utf16(const PreparedText& text, int engine_position, int engine_length) {
    const auto count = static_cast<long long>(text.utf16_offsets.size() - 1);
    const long long first = std::clamp<long long>(static_cast<long long>(engine_position) - 1, 0, count);
    long long last = std::clamp<long long>(first + std::max(engine_length, 0), first, count);
    // The engine counts the blank after a number read out in words into it.
    while (last > first && std::iswspace(static_cast<wint_t>(text.chars[static_cast<std::size_t>(last - 1)]))) --last;
    const std::uint32_t start = text.utf16_offsets[static_cast<std::size_t>(first)];
    return {start, text.utf16_offsets[static_cast<std::size_t>(last)] - start};
}

EngineParameters engine_parameters(std::uint32_t rate, std::uint32_t pitch, std::uint32_t volume) {
    return {scale(rate, 175, 80, 450), scale(pitch, 50, 0, 100), scale(volume, 100, 0, 100)};
}

}  // namespace lumid::speak
